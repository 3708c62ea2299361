"""What scripts/wdl-fit.py and scripts/wdl-check.py share: the positions of PGN games with the
mover's score, and the win/draw/loss model that the engine keeps in src/wdl.cpp.

A game gives one position per scored move that is not a book move: the mover's score (the
engine's centipawns, as "score cp" wrote them), the material on the board before the move (pawn 1,
knight and bishop 3, rook 5, queen 9, both sides), the move number and the game's result from the
mover's point of view. The SAN moves are played on a small board of its own, so the scripts need
nothing besides Debian's python3-numpy, python3-scipy and python3-matplotlib.
"""
import re
from collections import Counter

import numpy as np
from scipy.optimize import minimize
from scipy.special import expit, log_expit

# Material by piece letter, as the engine's wdlMaterial counts it; the start position has 78.
MATERIAL = {"p": 1, "n": 3, "b": 3, "r": 5, "q": 9, "k": 0}
MATERIAL_SCALE = 78

RESULTS = {"1-0": 1.0, "0-1": 0.0, "1/2-1/2": 0.5}

# Terminations whose result the position on the board decided; any other (a loss on time, an
# illegal move, a crash or a stalled engine) says nothing about the positions before it.
DECIDED = ("normal", "adjudication")

KNIGHT = [(1, 2), (2, 1), (2, -1), (1, -2), (-1, -2), (-2, -1), (-2, 1), (-1, 2)]
KING = [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1)]
ROOK = [(1, 0), (0, 1), (-1, 0), (0, -1)]
BISHOP = [(1, 1), (-1, 1), (-1, -1), (1, -1)]
START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w"

SAN = re.compile(r"^([NBRQK])?([a-h])?([1-8])?(x)?([a-h][1-8])(=?([NBRQ]))?[+#]?[!?]*$")
TOKEN = re.compile(r"\{[^}]*\}|\$\d+|\d+\.(?:\.\.)?|[^\s{}]+")
SCORE = re.compile(r"^([+-]?)(M?)(\d+(?:\.\d+)?)/\d+")


class Board:
    """Squares 0 (a1) to 63 (h8) holding piece letters, White's in capitals, None when empty."""

    def __init__(self, fen=START):
        fields = fen.split()
        self.squares = [None] * 64
        for row, text in enumerate(fields[0].split("/")):
            file = 0
            for c in text:
                if c.isdigit():
                    file += int(c)
                else:
                    self.squares[(7 - row) * 8 + file] = c
                    file += 1
        self.white = len(fields) < 2 or fields[1] == "w"

    def material(self):
        return sum(MATERIAL[p.lower()] for p in self.squares if p)

    def own(self, piece):
        return piece.upper() if self.white else piece.lower()

    def attackers(self, target, piece, white):
        """The squares from which a piece (a letter, any case) of the colour attacks the target."""
        letter = piece.upper() if white else piece.lower()
        kind = piece.lower()
        tf, tr = target % 8, target // 8
        found = []
        if kind in "nk":
            for df, dr in KNIGHT if kind == "n" else KING:
                f, r = tf + df, tr + dr
                if 0 <= f < 8 and 0 <= r < 8 and self.squares[r * 8 + f] == letter:
                    found.append(r * 8 + f)
            return found
        if kind == "p":
            r = tr - 1 if white else tr + 1
            return [r * 8 + f for f in (tf - 1, tf + 1)
                    if 0 <= f < 8 and 0 <= r < 8 and self.squares[r * 8 + f] == letter]
        rays = {"r": ROOK, "b": BISHOP, "q": ROOK + BISHOP}[kind]
        for df, dr in rays:
            f, r = tf + df, tr + dr
            while 0 <= f < 8 and 0 <= r < 8:
                occupant = self.squares[r * 8 + f]
                if occupant:
                    if occupant == letter:
                        found.append(r * 8 + f)
                    break
                f, r = f + df, r + dr
        return found

    def attacked(self, square, by_white):
        return any(self.attackers(square, p, by_white) for p in "pnbrqk")

    def leaves_king_attacked(self, origin, target):
        saved = self.squares[:]
        self.squares[target], self.squares[origin] = self.squares[origin], None
        king = self.squares.index(self.own("k"))
        attacked = self.attacked(king, not self.white)
        self.squares = saved
        return attacked

    def play(self, san):
        """Plays a SAN move of the side to move; ValueError when it names no move."""
        if san.rstrip("+#") in ("O-O", "O-O-O", "0-0", "0-0-0"):
            rank = 0 if self.white else 56
            king, rook = (6, 5) if san.rstrip("+#") in ("O-O", "0-0") else (2, 3)
            corner = 7 if king == 6 else 0
            self.squares[rank + king], self.squares[rank + 4] = self.squares[rank + 4], None
            self.squares[rank + rook], self.squares[rank + corner] = self.squares[rank + corner], None
            self.white = not self.white
            return
        match = SAN.match(san)
        if not match:
            raise ValueError(f"not a move: {san}")
        piece, file, rank, capture, square, _, promotion = match.groups()
        target = (ord(square[0]) - 97) + 8 * (int(square[1]) - 1)
        if piece:
            origins = self.attackers(target, piece, self.white)
        elif capture:
            origins = self.attackers(target, "p", self.white)
        else:
            step = -8 if self.white else 8
            pawn = self.own("p")
            origins = [target + step] if self.squares[target + step] == pawn else \
                [target + 2 * step] if self.squares[target + step] is None and \
                0 <= target + 2 * step < 64 and self.squares[target + 2 * step] == pawn else []
        origins = [o for o in origins if (not file or o % 8 == ord(file) - 97) and
                   (not rank or o // 8 == int(rank) - 1)]
        if len(origins) > 1:
            origins = [o for o in origins if not self.leaves_king_attacked(o, target)]
        if len(origins) != 1:
            raise ValueError(f"no single move for {san}")
        origin = origins[0]
        if not piece and capture and self.squares[target] is None:
            self.squares[target + (-8 if self.white else 8)] = None
        moved = self.own(promotion) if promotion else self.squares[origin]
        self.squares[target], self.squares[origin] = moved, None
        self.white = not self.white


def score_of(comment):
    """The mover's score in centipawns in a move's comment; None for a book move, a move played at
    once without a search, or a mate."""
    match = SCORE.match(comment)
    if not match or match.group(2):
        return None
    value = round(float(match.group(3)) * 100)
    return -value if match.group(1) == "-" else value


def read_games(paths):
    """The games of the PGN files in order: (tags, [(san, comment)...], the result token), a cut
    short game (the last of a file still being written) with no result token."""
    games = []
    for path in paths:
        text = open(path, encoding="utf-8", errors="replace").read()
        # A line that starts with "%" is an escape, a comment that PGN readers skip.
        text = re.sub(r"^%.*\n?", "", text, flags=re.M)
        for block in re.split(r"\n(?=\[Event )", text):
            tags = dict(re.findall(r'^\[(\w+) "([^"]*)"\]', block, re.M))
            if not tags:
                continue
            movetext = re.sub(r'^\[.*\]\s*$', "", block, flags=re.M)
            moves, ending = [], None
            for token in TOKEN.findall(movetext):
                if token.startswith("{"):
                    if moves:
                        moves[-1] = (moves[-1][0], token[1:-1].strip())
                elif token in RESULTS or token == "*":
                    ending = token
                elif not token[0].isdigit() and not token.startswith("$"):
                    moves.append((token, ""))
            games.append((tags, moves, ending))
    return games


def excluded(tags, moves, ending):
    """Why a game is left out, or None: no result, a cut short game, or an undecided termination."""
    result = tags.get("Result")
    if result not in RESULTS or ending != result:
        return "no result"
    termination = tags.get("Termination", "normal")
    last = moves[-1][1] if moves else ""
    if "time" in termination or "on time" in last:
        return "lost on time"
    if termination not in DECIDED:
        return termination
    return None


def positions(games, cut):
    """The positions of the games that count, as rows (score, material, move, mover's result, the
    game's number among those used) and the counts: games used, games left out by reason, scored
    moves beyond the cut."""
    rows = []
    left_out = Counter()
    beyond = 0
    used = 0
    for tags, moves, ending in games:
        reason = excluded(tags, moves, ending)
        if reason:
            left_out[reason] += 1
            continue
        board = Board(tags.get("FEN", START))
        number = int(tags["FEN"].split()[5]) if "FEN" in tags and len(tags["FEN"].split()) > 5 else 1
        white_score = RESULTS[tags["Result"]]
        game_rows = []
        try:
            for san, comment in moves:
                score = score_of(comment)
                if score is not None and abs(score) > cut:
                    beyond += 1
                elif score is not None:
                    game_rows.append((score, board.material(), number,
                                      white_score if board.white else 1 - white_score, used))
                if not board.white:
                    number += 1
                board.play(san)
        except ValueError as error:
            left_out[f"unreadable move ({error})"] += 1
            continue
        used += 1
        rows.extend(game_rows)
    data = np.array(rows, dtype=float).reshape(-1, 5)
    return data, used, left_out, beyond


BOOTSTRAP = 1000


def game_bootstrap(values, games):
    """The mean of per-position values and its standard error, resampling whole games (a game's
    positions are far from independent)."""
    ids, inverse = np.unique(games, return_inverse=True)
    sums = np.bincount(inverse, weights=values)
    sizes = np.bincount(inverse)
    random = np.random.default_rng(0)
    means = []
    for _ in range(BOOTSTRAP):
        pick = random.integers(0, len(ids), len(ids))
        means.append(sums[pick].sum() / sizes[pick].sum())
    return float(np.mean(values)), float(np.std(means))


# A calibration bin of this many positions or more should lie within the tolerance of the games.
LARGE_BIN = 500
TOLERANCE = 0.03


def calibration(predicted, result, games, bins):
    """Predicted expected scores against the results, in bins of the prediction: rows (low, high,
    positions, mean predicted, mean observed, the standard error of their difference from
    resampling the bin's games)."""
    which = np.minimum((predicted * bins).astype(int), bins - 1)
    rows = []
    for i in range(bins):
        chosen = which == i
        if np.any(chosen):
            _, error = game_bootstrap(result[chosen] - predicted[chosen], games[chosen])
            rows.append((i / bins, (i + 1) / bins, int(np.sum(chosen)), float(np.mean(predicted[chosen])),
                         float(np.mean(result[chosen])), error))
    return rows


def split(games, fraction):
    """The games before the last fraction, and the last fraction: a dry run's training and
    held-out games."""
    keep = len(games) - round(len(games) * fraction)
    return games[:keep], games[keep:]


def polynomial(coefficients, x):
    """The polynomial with the coefficients, lowest power first, at x."""
    value = np.zeros_like(np.asarray(x, dtype=float))
    for c in reversed(coefficients):
        value = value * x + c
    return value


# The engine keeps a and b at least this, so the rates it rounds leave a draw rate of zero or more.
LEAST_A = 1.0
LEAST_B = 1.0


def rates(score, a, b):
    """Win, draw and loss probabilities (not rounded) at scores with midpoints a and widths b."""
    a = np.maximum(a, LEAST_A)
    b = np.maximum(b, LEAST_B)
    win = expit((score - a) / b)
    loss = expit((-score - a) / b)
    return win, 1 - win - loss, loss


def log_rates(score, a, b):
    a = np.maximum(a, LEAST_A)
    b = np.maximum(b, LEAST_B)
    log_win = log_expit((score - a) / b)
    log_loss = log_expit((-score - a) / b)
    draw = -np.expm1(np.logaddexp(log_win, log_loss))
    return log_win, np.log(np.maximum(draw, 1e-300)), log_loss


class Counts:
    """The positions counted by (result, x, score): x the model's variable, after clamping."""

    def __init__(self, score, x, result):
        keys, inverse = np.unique(np.stack([x, score]), axis=1, return_inverse=True)
        inverse = inverse.reshape(-1)
        self.x, self.score = keys
        self.wins = np.bincount(inverse, weights=result == 1.0, minlength=keys.shape[1])
        self.draws = np.bincount(inverse, weights=result == 0.5, minlength=keys.shape[1])
        self.losses = np.bincount(inverse, weights=result == 0.0, minlength=keys.shape[1])
        self.total = int(len(score))

    def log_likelihood(self, a, b):
        log_win, log_draw, log_loss = log_rates(self.score, a, b)
        return float(np.sum(self.wins * log_win + self.draws * log_draw + self.losses * log_loss))


def fit(counts, degree_a, degree_b, start_a=150.0, start_b=80.0):
    """Maximum-likelihood coefficients of a and b, polynomials of the degrees in the counts' x:
    (a's coefficients, b's coefficients, log-likelihood)."""
    def unpack(p):
        return p[:degree_a + 1], p[degree_a + 1:]

    def negative(p):
        ca, cb = unpack(p)
        return -counts.log_likelihood(polynomial(ca, counts.x), polynomial(cb, counts.x))

    start = np.zeros(degree_a + degree_b + 2)
    start[0], start[degree_a + 1] = start_a, start_b
    result = minimize(negative, start, method="Nelder-Mead" if len(start) == 2 else "BFGS",
                      options={"maxiter": 20000})
    result = minimize(negative, result.x, method="Nelder-Mead",
                      options={"maxiter": 20000, "xatol": 1e-6, "fatol": 1e-9})
    ca, cb = unpack(result.x)
    return list(ca), list(cb), -result.fun


def fit_constant_draw(score, result):
    """The baseline of a constant draw rate d and a logistic in the score alone: W = (1 - d) s(x / w),
    L = (1 - d) s(-x / w). Returns (d, w)."""
    wins, draws, losses = (result == 1.0), (result == 0.5), (result == 0.0)

    def negative(p):
        d, w = expit(p[0]), np.exp(p[1])
        return -(np.sum(draws) * np.log(d) + np.log1p(-d) * (np.sum(wins) + np.sum(losses)) +
                 np.sum(log_expit(score[wins] / w)) + np.sum(log_expit(-score[losses] / w)))

    p = minimize(negative, [0.0, np.log(100.0)], method="Nelder-Mead").x
    return float(expit(p[0])), float(np.exp(p[1]))


def constant_draw_rates(score, d, w):
    return (1 - d) * expit(score / w), np.full_like(score, d, dtype=float), (1 - d) * expit(-score / w)


BEGIN = "// wdl-fit: begin"
END = "// wdl-fit: end"


def constants_block(material_min, material_max, a, b, note):
    """The engine's constants as src/wdl.cpp keeps them, between the marks."""
    def table(name, values):
        return f"constexpr double {name}[] = {{{', '.join(f'{v:.6g}' for v in values)}}};"
    return "\n".join([BEGIN, f"// {note}", f"constexpr int WdlMaterialMin = {material_min};",
                      f"constexpr int WdlMaterialMax = {material_max};", table("WdlA", a),
                      table("WdlB", b), END])


def read_constants(path):
    """(material_min, material_max, a's coefficients, b's coefficients) between the marks of a file."""
    text = open(path, encoding="utf-8").read()
    start, end = text.find(BEGIN), text.find(END)
    if start < 0 or end < start:
        raise SystemExit(f"{path}: no constants between '{BEGIN}' and '{END}'")
    block = text[start:end]

    def number(name):
        return int(re.search(rf"{name} = (-?\d+);", block).group(1))

    def table(name):
        values = re.search(rf"{name}\[\] = \{{([^}}]*)\}};", block).group(1)
        return [float(v) for v in values.split(",")]
    return number("WdlMaterialMin"), number("WdlMaterialMax"), table("WdlA"), table("WdlB")


def write_constants(path, block):
    """Replaces the block between the marks of a file that has them; writes the block alone to
    any other file."""
    try:
        text = open(path, encoding="utf-8").read()
    except FileNotFoundError:
        text = ""
    start, end = text.find(BEGIN), text.find(END)
    if start >= 0 and end > start:
        text = text[:start] + block + text[end + len(END):]
    else:
        text = block + "\n"
    open(path, "w", encoding="utf-8").write(text)


def engine_rates(score, material, constants):
    """The engine's model (wdlFromScore) at scores and materials, not rounded."""
    material_min, material_max, ca, cb = constants
    x = np.clip(material, material_min, material_max) / MATERIAL_SCALE
    return rates(score, polynomial(ca, x), polynomial(cb, x))


def engine_per_mille(score, material, constants):
    """What the engine writes: W, D and L rounded per mille, the draw rate what is left."""
    win, _, loss = engine_rates(score, material, constants)
    # np.round rounds halves to even, the engine's lround away from zero.
    win, loss = np.floor(win * 1000 + 0.5), np.floor(loss * 1000 + 0.5)
    return win, 1000 - win - loss, loss
