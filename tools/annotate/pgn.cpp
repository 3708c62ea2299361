#include "pgn.h"

#include "board.h"

#include <glib.h>

#include <algorithm>

namespace pgn {

std::string Game::tag(const std::string &name) const
{
    for (const Tag &t : tags)
        if (t.name == name)
            return t.value;
    return "";
}

void Game::setTag(const std::string &name, const std::string &value)
{
    for (Tag &t : tags)
        if (t.name == name) {
            t.value = value;
            return;
        }
    tags.push_back({name, value});
}

namespace {

constexpr const char *Results[] = {"1-0", "0-1", "1/2-1/2", "*"};

bool isResult(const std::string &word)
{
    return std::find(std::begin(Results), std::end(Results), word) != std::end(Results);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

bool blankLine(const std::string &line)
{
    return std::all_of(line.begin(), line.end(), isBlank);
}

size_t skipBlanks(const std::string &line, size_t at)
{
    while (at < line.size() && isBlank(line[at]))
        at++;
    return at;
}

// The NAG of an annotation mark written on a move, 0 for none of the six.
int markNag(const std::string &mark)
{
    constexpr const char *Marks[] = {"!", "?", "!!", "??", "!?", "?!"};
    for (int i = 0; i < 6; i++)
        if (mark == Marks[i])
            return i + 1;
    return 0;
}

// The last word of a line, for the resynchronisation after an error.
std::string lastWord(const std::string &line)
{
    size_t end = line.size();
    while (end && isBlank(line[end - 1]))
        end--;
    size_t start = end;
    while (start && !isBlank(line[start - 1]))
        start--;
    return line.substr(start, end - start);
}

// A line that holds a whole tag pair ([Name "value"]), the first of the next game's tags.
bool tagPairLine(const std::string &line)
{
    size_t at = skipBlanks(line, 0);
    if (at >= line.size() || line[at] != '[')
        return false;
    size_t quote = line.find('"', at);
    size_t close = line.rfind(']');
    return quote != std::string::npos && close != std::string::npos && close > quote &&
           line.find('"', quote + 1) < close && g_ascii_isalnum(line[skipBlanks(line, at + 1)]);
}

bool tagLine(const std::string &line)
{
    size_t at = skipBlanks(line, 0);
    return at < line.size() && line[at] == '[';
}

}  // namespace

// The input line by line, each line at most MaxGameBytes long (the rest of a longer one is skipped
// and the line marked), with its end kept for the game's text.
struct LineSource {
    std::istream &in;
    std::string line;    // without its end ("\n" or "\r\n")
    std::string ending;  // the end as read: "\n", "\r\n" or "" on the last line
    int64_t number = 0;
    bool overlong = false;
    bool kept = false;   // the next fetch returns `line` again
    bool first = true;

    explicit LineSource(std::istream &input) : in(input) {}

    bool fetch()
    {
        if (kept) {
            kept = false;
            return true;
        }
        line.clear();
        ending.clear();
        overlong = false;
        std::streambuf *buffer = in.rdbuf();
        bool any = false;
        for (int c = buffer->sbumpc(); c != std::char_traits<char>::eof(); c = buffer->sbumpc()) {
            any = true;
            if (c == '\n') {
                ending += '\n';
                break;
            }
            if (line.size() <= MaxGameBytes)
                line += char(c);
            else
                overlong = true;
        }
        if (!any)
            return false;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            ending.insert(ending.begin(), '\r');
        }
        // A byte-order mark before the first game is no part of it.
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        first = false;
        number++;
        return true;
    }
};

namespace {

// Reads one game from its first line on: the tags, then the movetext token by token, replayed on
// the board. Comments and variations may run over several lines; the lexical state between lines
// is kept in the members. After the first error the game's lines are only collected, up to the
// next game.
class GameParser {
public:
    GameParser(LineSource &input, Game &read) : source(input), game(read) {}
    void run();

private:
    void lineRead();
    bool nextGameStarts(bool previousBlank, bool previousResult);
    void textAdd();
    void fail(int64_t line, const std::string &why);
    size_t tagRead(size_t at);
    void movesStart();
    size_t commentRead(size_t at);
    void commentAdd(const std::string &text);
    size_t variationRead(size_t at);
    size_t tokenRead(size_t at);
    void wordRead(const std::string &word);
    void moveRead(const std::string &word);
    void resultRead(const std::string &word, size_t end);
    void inputEnd();
    std::string moveName(const std::string &san) const;

    LineSource &source;
    Game &game;
    Board board;
    std::vector<int64_t> tagLines;  // by tag, its line
    bool inMoves = false;
    bool failed = false;
    bool done = false;
    bool oversized = false;
    bool inComment = false;
    bool commentInVariation = false;
    int depth = 0;  // of the variation being read
    int64_t openLine = 0;  // where the unclosed comment or variation started
    std::string pending;   // the text of that comment or variation so far
};

void GameParser::run()
{
    game.line = source.number;
    for (;;) {
        textAdd();
        lineRead();
        if (done)
            return;
        bool previousBlank = blankLine(source.line);
        bool previousResult = isResult(lastWord(source.line));
        if (!source.fetch()) {
            inputEnd();
            return;
        }
        if (nextGameStarts(previousBlank, previousResult)) {
            source.kept = true;
            return;
        }
    }
}

// Whether the line just fetched is the first of the next game, and what the game ends on then.
bool GameParser::nextGameStarts(bool previousBlank, bool previousResult)
{
    if (!tagLine(source.line))
        return false;
    if (failed)
        return previousBlank || previousResult;
    if (inComment || depth > 0) {
        if (!previousBlank || !tagPairLine(source.line))
            return false;
        fail(openLine, inComment ? "the comment is not closed" : "the variation is not closed");
        return true;
    }
    // A tag section ends at its blank line: tags after one are the next game's.
    if (inMoves || (previousBlank && !game.tags.empty())) {
        fail(source.number, "the game has no result (1-0, 0-1, 1/2-1/2 or *) before the next game's tags");
        return true;
    }
    return false;
}

void GameParser::textAdd()
{
    if (oversized)
        return;
    if (source.overlong || game.text.size() + source.line.size() + source.ending.size() > MaxGameBytes) {
        fail(source.number, "the game is longer than " + std::to_string(MaxGameBytes) + " bytes");
        oversized = true;
        game.text.clear();
        game.text.shrink_to_fit();
        return;
    }
    game.text += source.line + source.ending;
}

void GameParser::fail(int64_t line, const std::string &why)
{
    if (failed)
        return;
    failed = true;
    game.errorLine = line;
    game.error = "line " + std::to_string(line) + ": " + why;
}

void GameParser::inputEnd()
{
    if (failed)
        return;
    if (inComment || depth > 0)
        fail(openLine, inComment ? "the comment is not closed" : "the variation is not closed");
    else
        fail(source.number, "the input ends before the game's result (1-0, 0-1, 1/2-1/2 or *)");
}

void GameParser::lineRead()
{
    const std::string &line = source.line;
    // A line starting with % is an escape for other programs, outside comments and variations.
    if (failed || (!inComment && depth == 0 && !line.empty() && line[0] == '%'))
        return;
    size_t at = 0;
    while (!failed && !done && at < line.size()) {
        if (inComment) {
            at = commentRead(at);
        } else if (depth > 0) {
            at = variationRead(at);
        } else {
            at = skipBlanks(line, at);
            if (at < line.size())
                at = tokenRead(at);
        }
    }
    if (!failed && (inComment || depth > 0))
        pending += '\n';
}

// The rest of a brace comment from `at`: the comment ends at the first '}'.
size_t GameParser::commentRead(size_t at)
{
    const std::string &line = source.line;
    size_t close = line.find('}', at);
    pending += line.substr(at, close == std::string::npos ? std::string::npos : close - at);
    if (close == std::string::npos)
        return line.size();
    inComment = false;
    commentAdd(pending);
    return close + 1;
}

// A comment of the main line belongs to the move before it, or to the game before the first move.
void GameParser::commentAdd(const std::string &text)
{
    if (game.plies.empty())
        game.leadComments.push_back(text);
    else
        game.plies.back().comments.push_back(text);
}

// The rest of a variation from `at`, kept verbatim: nested variations, brace comments (whose
// parentheses do not count) and a ';' comment, which runs to the line's end.
size_t GameParser::variationRead(size_t at)
{
    const std::string &line = source.line;
    for (; at < line.size(); at++) {
        char c = line[at];
        if (commentInVariation) {
            commentInVariation = c != '}';
        } else if (c == '{') {
            commentInVariation = true;
        } else if (c == '}') {
            fail(source.number, "'}' without its '{' in a variation");
            return line.size();
        } else if (c == ';') {
            pending += line.substr(at);
            return line.size();
        } else if (c == '(') {
            depth++;
        } else if (c == ')' && --depth == 0) {
            game.plies.back().variations.push_back(pending);
            return at + 1;
        }
        pending += c;
    }
    return at;
}

// One token of the tags or the movetext at `at`, a non-blank character.
size_t GameParser::tokenRead(size_t at)
{
    const std::string &line = source.line;
    char c = line[at];
    if (c == '[' && !inMoves)
        return tagRead(at);
    if (!inMoves)
        movesStart();
    if (failed)
        return at;
    switch (c) {
    case '{':
        inComment = true;
        openLine = source.number;
        pending.clear();
        return at + 1;
    case ';':
        commentAdd(line.substr(at + 1));
        return line.size();
    case '(':
        if (game.plies.empty()) {
            fail(source.number, "a variation before the first move");
            return at;
        }
        depth = 1;
        openLine = source.number;
        pending.clear();
        return at + 1;
    case ')':
        fail(source.number, "')' without its '('");
        return at;
    case '}':
        fail(source.number, "'}' without its '{'");
        return at;
    case '[':
        fail(source.number, "'[' inside the moves: a tag after the movetext has begun");
        return at;
    default:
        break;
    }
    size_t end = at + 1;
    if (c == '$') {
        while (end < line.size() && g_ascii_isdigit(line[end]))
            end++;
    } else {
        while (end < line.size() && !isBlank(line[end]) && !charIn("{}();$[", line[end]))
            end++;
    }
    std::string word = line.substr(at, end - at);
    if (isResult(word))
        resultRead(word, end);
    else
        wordRead(word);
    return end;
}

// A tag pair on its line: [Name "value"], the value's \" and \\ read as " and \.
size_t GameParser::tagRead(size_t at)
{
    const std::string &line = source.line;
    size_t start = skipBlanks(line, at + 1), end = start;
    while (end < line.size() && (g_ascii_isalnum(line[end]) || line[end] == '_'))
        end++;
    std::string name = line.substr(start, end - start);
    if (name.empty()) {
        fail(source.number, "bad tag: no name after '['");
        return at;
    }
    at = skipBlanks(line, end);
    if (at >= line.size() || line[at] != '"') {
        fail(source.number, "bad tag " + name + ": its value is not in double quotes");
        return at;
    }
    std::string value;
    for (at++; at < line.size() && line[at] != '"'; at++) {
        if (line[at] == '\\' && at + 1 < line.size() && (line[at + 1] == '"' || line[at + 1] == '\\'))
            at++;
        value += line[at];
    }
    if (at >= line.size()) {
        fail(source.number, "bad tag " + name + ": its value has no closing double quote");
        return at;
    }
    at = skipBlanks(line, at + 1);
    if (at >= line.size() || line[at] != ']') {
        fail(source.number, "bad tag " + name + ": no ']' after its value");
        return at;
    }
    game.tags.push_back({name, value});
    tagLines.push_back(source.number);
    return at + 1;
}

// The start position, from the Variant, SetUp and FEN tags, once the tags are read.
void GameParser::movesStart()
{
    inMoves = true;
    auto lineOf = [&](const char *name) {
        for (size_t i = 0; i < game.tags.size(); i++)
            if (game.tags[i].name == name)
                return tagLines[i];
        return source.number;
    };
    std::string variant = game.tag("Variant");
    std::string lower = variant;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return g_ascii_tolower(c); });
    bool chess960 = lower == "chess960" || lower == "fischerandom";
    if (!chess960 && !lower.empty() && lower != "standard" && lower != "from position") {
        fail(lineOf("Variant"), "the variant " + variant + " is not chess or Chess960");
        return;
    }
    std::string fen = game.tag("FEN");
    if (fen.empty() && game.tag("SetUp") == "1") {
        fail(lineOf("SetUp"), "SetUp \"1\" without a FEN tag");
        return;
    }
    std::string why = board.setFen(fen.empty() ? StartFen : fen, chess960);
    if (!why.empty()) {
        fail(lineOf("FEN"), "bad FEN: " + why);
        return;
    }
    game.chess960 = board.chess960();
    game.startFen = game.endFen = board.fen();
}

// "12. Nf3" or "12... Nf6", for the errors.
std::string GameParser::moveName(const std::string &san) const
{
    return std::to_string(board.moveNumber()) + (board.whiteToMove() ? ". " : "... ") + san;
}

void GameParser::wordRead(const std::string &word)
{
    if (word[0] == '$') {
        int nag = word.size() > 1 && word.size() <= 4 ? std::stoi(word.substr(1)) : -1;
        if (nag < 0 || nag > 255)
            fail(source.number, "bad NAG " + word + ": a NAG is $0 to $255");
        else if (game.plies.empty())
            fail(source.number, "the NAG " + word + " before the first move");
        else
            game.plies.back().nags.push_back(nag);
        return;
    }
    // A move number: digits and dots ("12.", "12...", "12"), or a number glued to its move ("12.e4").
    size_t digits = 0;
    while (digits < word.size() && g_ascii_isdigit(word[digits]))
        digits++;
    size_t dots = digits;
    while (dots < word.size() && word[dots] == '.')
        dots++;
    if (dots == word.size())
        return;
    if (digits && dots > digits)
        return moveRead(word.substr(dots));
    if (word == "e.p.")
        return;
    if (word.find_first_not_of("!?") == std::string::npos) {
        if (game.plies.empty() || !markNag(word))
            fail(source.number, "the annotation " + word + " is not after a move or not one of ! ? !! ?? !? ?!");
        else
            game.plies.back().nags.push_back(markNag(word));
        return;
    }
    moveRead(word);
}

void GameParser::moveRead(const std::string &word)
{
    size_t markAt = word.find_last_not_of("!?") + 1;
    std::string move = word.substr(0, markAt), mark = word.substr(markAt);
    if (!mark.empty() && !markNag(mark)) {
        fail(source.number, "the annotation " + mark + " of " + moveName(move) + " is not one of ! ? !! ?? !? ?!");
        return;
    }
    if (game.plies.size() >= MaxGamePlies) {
        fail(source.number, "the main line is longer than " + std::to_string(MaxGamePlies) + " plies");
        return;
    }
    if (move == "--" || move == "Z0") {
        fail(source.number, "the null move " + moveName(move) + " in the main line");
        return;
    }
    std::string why;
    Move found = board.sanFind(move, why);
    if (!found) {
        fail(source.number, moveName(move) + " is " + why);
        return;
    }
    Ply ply;
    ply.san = word;
    ply.sanStandard = board.san(found);
    ply.uci = Board::uci(found);
    ply.fenBefore = game.endFen;
    if (!mark.empty())
        ply.nags.push_back(markNag(mark));
    board.play(found);
    game.endFen = board.fen();
    game.plies.push_back(std::move(ply));
}

// The game's termination. It must agree with the Result tag when both give an outcome ("*" agrees
// with any). The rest of its line, when not blank, is the next game's.
void GameParser::resultRead(const std::string &word, size_t end)
{
    std::string tagged = game.tag("Result");
    if (word != "*" && isResult(tagged) && tagged != "*" && tagged != word) {
        fail(source.number, "the result " + word + " does not match the Result tag " + tagged);
        return;
    }
    game.result = word;
    done = true;
    const std::string &line = source.line;
    if (skipBlanks(line, end) < line.size() && !oversized) {
        game.text.resize(game.text.size() - (line.size() - end) - source.ending.size());
        game.text += '\n';
        source.line = line.substr(end);
        source.kept = true;
    }
}

}  // namespace

Reader::Reader(std::istream &in) : source(std::make_unique<LineSource>(in)) {}

Reader::~Reader() = default;

bool Reader::next(Game &game)
{
    game = Game();
    do {
        if (!source->fetch())
            return false;
    } while (blankLine(source->line) || source->line[0] == '%');
    game.number = ++games;
    GameParser(*source, game).run();
    return true;
}

namespace {

// Movetext wrapped at 80 columns: tokens are separated by a blank or, where the next one would
// pass the last column, by a line end. A token may hold line ends of its own (a verbatim comment or
// variation); the column counts on from its last line.
class LineWrapper {
public:
    static constexpr size_t Columns = 80;

    void token(const std::string &text)
    {
        size_t firstLine = std::min(text.find('\n'), text.size());
        if (column > 0) {
            bool fits = column + 1 + firstLine <= Columns;
            out += fits ? ' ' : '\n';
            column = fits ? column + 1 : 0;
        }
        out += text;
        size_t lastEnd = text.rfind('\n');
        column = lastEnd == std::string::npos ? column + text.size() : text.size() - lastEnd - 1;
    }

    void lineEnd()
    {
        out += '\n';
        column = 0;
    }

    std::string out;

private:
    size_t column = 0;
};

// A comment as a brace comment, or as a ';' comment to the line's end when its text holds a '}'
// (only a ';' comment can).
void commentWrite(LineWrapper &wrapper, const std::string &text)
{
    if (text.find('}') == std::string::npos) {
        wrapper.token("{" + text + "}");
    } else {
        wrapper.token(";" + text);
        wrapper.lineEnd();
    }
}

std::string tagValueEscape(const std::string &value)
{
    std::string escaped;
    for (char c : value) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The full-move number and side to move of a FEN, as the movetext numbers its moves.
void fenMoveNumber(const std::string &fen, int &number, bool &white)
{
    Board board;
    board.setFen(fen, false);
    number = board.moveNumber();
    white = board.whiteToMove();
}

}  // namespace

std::string write(const Game &game)
{
    if (!game.error.empty()) {
        std::string text = game.text;
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        if (text.size() < 2 || text.compare(text.size() - 2, 2, "\n\n") != 0)
            text += '\n';
        return text;
    }
    std::string out;
    for (const Tag &t : game.tags)
        out += "[" + t.name + " \"" + tagValueEscape(t.value) + "\"]\n";
    if (!game.tags.empty())
        out += '\n';
    LineWrapper wrapper;
    for (const std::string &comment : game.leadComments)
        commentWrite(wrapper, comment);
    int number;
    bool white;
    fenMoveNumber(game.startFen, number, white);
    // Black's move carries its number at the start and after a comment or variation that stands
    // between it and White's move.
    bool numbered = false;
    for (const Ply &ply : game.plies) {
        if (white)
            wrapper.token(std::to_string(number) + ". " + ply.sanStandard);
        else
            wrapper.token(numbered ? ply.sanStandard : std::to_string(number) + "... " + ply.sanStandard);
        for (int nag : ply.nags)
            wrapper.token('$' + std::to_string(nag));
        for (const std::string &comment : ply.comments)
            commentWrite(wrapper, comment);
        for (const std::string &variation : ply.variations)
            wrapper.token("(" + variation + ")");
        numbered = white && ply.comments.empty() && ply.variations.empty();
        if (!white)
            number++;
        white = !white;
    }
    wrapper.token(game.result.empty() ? "*" : game.result);
    return out + wrapper.out + "\n\n";
}

std::string sanMove(const std::string &fen, bool chess960, const std::string &uci)
{
    Board board;
    if (!board.setFen(fen, chess960).empty())
        return "";
    Move move = board.uciFind(uci);
    return move ? board.san(move) : "";
}

std::string sanLine(const std::string &fen, bool chess960, const std::vector<std::string> &uci)
{
    Board board;
    if (!board.setFen(fen, chess960).empty())
        return "";
    std::string line;
    for (const std::string &text : uci) {
        Move move = board.uciFind(text);
        if (!move)
            break;
        if (!line.empty())
            line += ' ';
        if (board.whiteToMove())
            line += std::to_string(board.moveNumber()) + ". ";
        else if (line.empty())
            line += std::to_string(board.moveNumber()) + "... ";
        line += board.san(move);
        board.play(move);
    }
    return line;
}

}  // namespace pgn
