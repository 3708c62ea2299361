/*
 * Turns a judged game into a flat GraphGame, draws that as SVG text, and sends the text to a file
 * per game, an HTML page or both. graphGame reads the totals from the game's tags, so it has to
 * run after judgeGame has set them; the drawing then works from the GraphGame alone. Its lists by
 * position are one longer than its lists by ply, position ply + 1 being the one after the move. A
 * Graphs carries the output state from graphsOpen through the graphsAdd calls to graphsClose, and
 * failures come back with error set.
 */
#include "graph.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

// The drawing: the plot's box inside the picture, in SVG units.
constexpr int Width = 760, Height = 260;
// The plot is 700 units wide and 200 high. The axis numbers and the legend have their baselines
// between PlotBottom and Height, so moving the plot's lower edge means moving them too.
constexpr int PlotLeft = 44, PlotRight = 744, PlotTop = 16, PlotBottom = 216;
constexpr int AxisLabelY = 236, LegendY = 252;
constexpr double MarkRadius = 4.5;
// At most this many move numbers along the axis, at a step of 1, 2 or 5 times a power of ten.
constexpr int MostMoveLabels = 16;

// How one judgement looks. The legend follows the order of the table below and writes name and
// colour unescaped, so neither may hold markup characters.
struct Mark {
    int nag;
    const char *colour, *name;
};
// The judgements' colours, as players know them from lichess.
constexpr Mark Marks[] = {{InaccuracyNag, "#56b4e9", "inaccuracy"},
                          {MistakeNag, "#e69f00", "mistake"},
                          {BlunderNag, "#db3031", "blunder"}};

std::string graphEscape(const std::string &text)
{
    // The length -1 reads up to the terminating NUL. GLib allocates the escaped copy, so it is
    // freed here once the std::string holds its own.
    gchar *escaped = g_markup_escape_text(text.c_str(), -1);
    std::string result = escaped;
    g_free(escaped);
    return result;
}

// One decimal, with a point in whatever locale the program runs: a decimal comma would break the
// "x,y" pairs of the points lists.
std::string graphNumber(double value)
{
    char text[G_ASCII_DTOSTR_BUF_SIZE];
    return g_ascii_formatd(text, sizeof text, "%.1f", value);
}

// Spreads the positions evenly, the first on the left edge and the last on the right: of 5
// positions, number 1 is at 44 + 700 * 1 / 4 = 219. The max keeps a game of a single position from
// dividing by zero.
double graphX(size_t position, size_t positions)
{
    return PlotLeft + double(PlotRight - PlotLeft) * double(position) / double(std::max<size_t>(1, positions - 1));
}

// SVG's y grows downwards, so a higher score needs a smaller y: 1 gives 16, 0.75 gives 66 and 0
// gives 216.
double graphY(double expected)
{
    return PlotBottom - (PlotBottom - PlotTop) * expected;
}

// White's share of the plot, one filled shape and one line per run of searched positions.
std::string graphCurve(const GraphGame &game)
{
    std::string svg;
    size_t positions = game.expected.size();
    for (size_t start = 0; start < positions;) {
        // A negative score marks a position without a search. It ends the run before it, which
        // leaves a gap instead of a line drawn across unknown values.
        if (game.expected[start] < 0) {
            start++;
            continue;
        }
        // The run is [start, end). It holds at least one position, since the check above has
        // passed start, so end - 1 below is valid.
        size_t end = start;
        std::string points;
        for (; end < positions && game.expected[end] >= 0; end++)
            points += graphNumber(graphX(end, positions)) + "," + graphNumber(graphY(game.expected[end])) + " ";
        // The two corners on the plot's floor, right one first: the outline goes along the curve
        // from left to right and then back underneath it, so the shape does not cross itself.
        std::string base = graphNumber(graphX(end - 1, positions)) + "," + graphNumber(PlotBottom) + " " +
                           graphNumber(graphX(start, positions)) + "," + graphNumber(PlotBottom);
        svg += "<polygon fill=\"#f4f4f4\" points=\"" + points + base + "\"/>\n";
        svg += "<polyline fill=\"none\" stroke=\"#2b6cb0\" stroke-width=\"2\" points=\"" + points + "\"/>\n";
        start = end;
    }
    return svg;
}

// Move numbers under the plot, at the positions before White's moves.
std::string graphAxis(const GraphGame &game)
{
    size_t positions = game.expected.size();
    // The step grows through 1, 2, 5, 10, 20 and so on until the labels fit. With 60 moves, 60 and
    // 30 are too many and step 5 gives 12; with 200 moves the search goes on to step 20. The inner
    // test stops the remaining factors from raising a step that already fits.
    int moves = int(positions / 2) + 1, step = 1;
    for (int scale = 1; moves / step > MostMoveLabels; scale *= 10)
        for (int factor : {1, 2, 5})
            if (moves / step > MostMoveLabels)
                step = factor * scale;
    std::string svg;
    // When Black moves first, position 0 is before a Black move, so White's first is position 1,
    // and its number is firstMove + (1 + 1) / 2, one more than firstMove.
    for (size_t position = game.blackFirst ? 1 : 0; position < positions; position += 2) {
        int move = game.firstMove + int((position + game.blackFirst) / 2);
        if (move % step != 0)
            continue;
        std::string x = graphNumber(graphX(position, positions));
        svg += "<line x1=\"" + x + "\" y1=\"" + std::to_string(PlotBottom) + "\" x2=\"" + x + "\" y2=\"" +
               std::to_string(PlotBottom + 4) + "\" stroke=\"#555\"/>\n";
        svg += "<text x=\"" + x + "\" y=\"" + std::to_string(AxisLabelY) + "\" text-anchor=\"middle\">" +
               std::to_string(move) + "</text>\n";
    }
    return svg;
}

// A dot on the position after each judged move, in the judgement's colour.
std::string graphMarks(const GraphGame &game)
{
    std::string svg;
    size_t positions = game.expected.size();
    // Needs a move for each NAG and one more expected score than there are NAGs, because ply + 1
    // is read without a bounds check. A NAG of 0 matches no mark.
    for (size_t ply = 0; ply < game.nags.size(); ply++)
        for (const Mark &mark : Marks)
            if (game.nags[ply] == mark.nag && game.expected[ply + 1] >= 0) {
                // Adding blackFirst shifts the count by half a move: with firstMove 12 and Black
                // to start, ply 0 is labelled "12... " and ply 1 "13. ".
                int move = game.firstMove + int((ply + game.blackFirst) / 2);
                bool white = (ply + game.blackFirst) % 2 == 0;
                std::string label = std::to_string(move) + (white ? ". " : "... ") + game.moves[ply] + ": " + mark.name;
                // The title inside the circle is what viewers show as a tooltip. Its label is
                // escaped because it contains text taken from the game.
                svg += "<circle cx=\"" + graphNumber(graphX(ply + 1, positions)) + "\" cy=\"" +
                       graphNumber(graphY(game.expected[ply + 1])) + "\" r=\"" + graphNumber(MarkRadius) +
                       "\" fill=\"" + mark.colour + "\" stroke=\"#222\"><title>" + graphEscape(label) +
                       "</title></circle>\n";
            }
    return svg;
}

std::string graphLegend()
{
    std::string svg;
    int x = PlotLeft;
    for (const Mark &mark : Marks) {
        svg += "<circle cx=\"" + std::to_string(x + 5) + "\" cy=\"" + std::to_string(LegendY - 4) + "\" r=\"" +
               graphNumber(MarkRadius) + "\" fill=\"" + mark.colour + "\" stroke=\"#222\"/>\n";
        svg += "<text x=\"" + std::to_string(x + 14) + "\" y=\"" + std::to_string(LegendY) + "\">" + mark.name +
               "</text>\n";
        // A fixed advance, not a measured one: the names start at x 58, 168 and 278, so a longer
        // name or a fourth mark has to be checked against the text that ends at PlotRight.
        x += 110;
    }
    return svg + "<text x=\"" + std::to_string(PlotRight) + "\" y=\"" + std::to_string(LegendY) +
           "\" text-anchor=\"end\">White's expected score; move numbers below</text>\n";
}

std::string graphTitle(const GraphGame &game)
{
    return game.white + " - " + game.black + " " + game.result;
}

bool graphWriteFile(const std::string &path, const std::string &text, std::string &error)
{
    // GLib allocates the error on failure; its message has to be copied before the error is freed.
    GError *failure = nullptr;
    if (g_file_set_contents(path.c_str(), text.data(), gssize(text.size()), &failure))
        return true;
    error = std::string("cannot write ") + failure->message;
    g_error_free(failure);
    return false;
}

// Succeeds without doing anything when no page was asked for, so callers need no check of their
// own. The flush makes a full disk show up at the game being written, not at the close.
bool graphPageWrite(Graphs &graphs, const std::string &text, std::string &error)
{
    if (!graphs.page || (std::fwrite(text.data(), 1, text.size(), graphs.page) == text.size() &&
                         std::fflush(graphs.page) == 0))
        return true;
    error = "cannot write " + graphs.pagePath + ": " + g_strerror(errno);
    return false;
}

}  // namespace

GraphGame graphGame(const pgn::Game &game, const GameJudgement &judged)
{
    GraphGame graph;
    graph.number = game.number;
    graph.white = game.tag("White");
    graph.black = game.tag("Black");
    graph.result = game.result;
    graph.event = game.tag("Event");
    graph.date = game.tag("Date");
    // The values keep their places, with -1 for those not searched, so that an index still means
    // the same position.
    for (const PositionValue &value : judged.values)
        graph.expected.push_back(value.analysed ? value.expected : -1);
    graph.nags = judged.nags;
    for (const pgn::Ply &ply : game.plies)
        graph.moves.push_back(ply.sanStandard);
    // A game without moves has no first ply to ask, so its start position serves.
    const std::string &fen = game.plies.empty() ? game.startFen : game.plies.front().fenBefore;
    graph.blackFirst = fen.find(" b ") != std::string::npos;
    // The move number is the FEN's last field. With an empty FEN, find_last_of gives npos, npos +
    // 1 wraps to 0, atoi reads 0 and the max turns that into move 1.
    graph.firstMove = std::max(1, std::atoi(fen.substr(fen.find_last_of(' ') + 1).c_str()));
    for (const char *side : {"White", "Black"}) {
        std::string prefix = side;
        // The average loss tag stands for the side's whole set of totals: without it the side is
        // left out of the summary.
        if (game.tag(prefix + "CentipawnLoss").empty())
            continue;
        graph.summary += (graph.summary.empty() ? "" : "; ") + prefix + ": " + game.tag(prefix + "Inaccuracies") +
                         " ?!, " + game.tag(prefix + "Mistakes") + " ?, " + game.tag(prefix + "Blunders") + " ??, " +
                         game.tag(prefix + "CentipawnLoss") + " cp average loss";
    }
    return graph;
}

std::string graphSvg(const GraphGame &game)
{
    std::string top = std::to_string(PlotTop), bottom = std::to_string(PlotBottom), left = std::to_string(PlotLeft),
                right = std::to_string(PlotRight), middle = graphNumber(graphY(0.5));
    // The namespace lets the same text stand alone as a file and also sit inside the page.
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(Width) + "\" height=\"" +
                      std::to_string(Height) + "\" viewBox=\"0 0 " + std::to_string(Width) + " " +
                      std::to_string(Height) + "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    svg += "<title>" + graphEscape(graphTitle(game)) + "</title>\n";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(Width) + "\" height=\"" + std::to_string(Height) +
           "\" fill=\"#ffffff\"/>\n";
    // SVG paints in document order, so the sequence matters from here on: dark box, White's light
    // area, middle line, and the marks after the curve so that they are not covered.
    svg += "<rect x=\"" + left + "\" y=\"" + top + "\" width=\"" + std::to_string(PlotRight - PlotLeft) +
           "\" height=\"" + std::to_string(PlotBottom - PlotTop) + "\" fill=\"#3a3a3a\"/>\n";
    svg += graphCurve(game);
    svg += "<line x1=\"" + left + "\" y1=\"" + middle + "\" x2=\"" + right + "\" y2=\"" + middle +
           "\" stroke=\"#888\" stroke-dasharray=\"4 3\"/>\n";
    // The 4 added to y lowers the text's baseline so that the label is roughly centred on its
    // height.
    for (auto [label, y] : {std::pair{"1", graphY(1)}, {"0.5", graphY(0.5)}, {"0", graphY(0)}})
        svg += "<text x=\"" + std::to_string(PlotLeft - 6) + "\" y=\"" + graphNumber(y + 4) +
               "\" text-anchor=\"end\">" + label + "</text>\n";
    svg += graphAxis(game) + graphMarks(game) + graphLegend();
    return svg + "</svg>\n";
}

std::optional<Graphs> graphsOpen(const std::string &directory, const std::string &page, const std::string &title,
                                 std::string &error)
{
    Graphs graphs{directory, nullptr, page};
    // A directory that already exists counts as success.
    if (!directory.empty() && g_mkdir_with_parents(directory.c_str(), 0755) != 0) {
        error = "cannot make " + directory + ": " + g_strerror(errno);
        return std::nullopt;
    }
    if (page.empty())
        return graphs;
    // Binary mode keeps the line ends as written on each platform.
    if (!(graphs.page = g_fopen(page.c_str(), "wb"))) {
        error = "cannot write " + page + ": " + g_strerror(errno);
        return std::nullopt;
    }
    std::string head = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                       graphEscape(title) +
                       "</title>\n<style>\nbody { font-family: sans-serif; margin: 2em; color: #222; }\n"
                       "section { margin-bottom: 2em; }\nh2 { font-size: 1.1em; margin-bottom: 0.2em; }\n"
                       "p { margin: 0.2em 0; color: #555; }\n</style>\n</head>\n<body>\n<h1>" +
                       graphEscape(title) + "</h1>\n";
    if (!graphPageWrite(graphs, head, error))
        return std::nullopt;
    return graphs;
}

bool graphsAdd(Graphs &graphs, const GraphGame &game, std::string &error)
{
    std::string svg = graphSvg(game);
    // The file comes first: if it cannot be written, the page gets no section for this game.
    if (!graphs.directory.empty()) {
        gchar *path = g_build_filename(graphs.directory.c_str(), ("game-" + std::to_string(game.number) + ".svg").c_str(),
                                       nullptr);
        bool written = graphWriteFile(path, svg, error);
        // Freed before the result is looked at, so that both ways out release the path.
        g_free(path);
        if (!written)
            return false;
    }
    std::string event = game.event + (game.date.empty() ? "" : ", " + game.date);
    return graphPageWrite(graphs,
                          "<section id=\"game-" + std::to_string(game.number) + "\">\n<h2>" +
                              std::to_string(game.number) + ". " + graphEscape(graphTitle(game)) + "</h2>\n<p>" +
                              graphEscape(event) + "</p>\n<p>" + graphEscape(game.summary) + "</p>\n" + svg +
                              "</section>\n",
                          error);
}

bool graphsClose(Graphs &graphs, std::string &error)
{
    if (!graphs.page)
        return true;
    // The page is closed and cleared even when its ending could not be written, so a second call
    // finds no page and returns true.
    bool written = graphPageWrite(graphs, "</body>\n</html>\n", error);
    std::fclose(graphs.page);
    graphs.page = nullptr;
    return written;
}
