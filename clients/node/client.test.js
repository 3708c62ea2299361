// Drives the engine from node-uci, a UCI client library, and checks every move it plays or
// proposes with chess.js: a whole game on the clock, an analysis session with several principal
// variations ended by "stop", and pondering ended by "ponderhit" and by "stop".
//
//   OSTREVAN_ENGINE=/absolute/path/to/ostrevan [OSTREVAN_BOOK=book.bin] node --test
'use strict';

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { setTimeout: sleep } = require('node:timers/promises');
const { Chess } = require('chess.js');
const { Engine } = require('node-uci');

const enginePath = process.env.OSTREVAN_ENGINE;
const bookPath = process.env.OSTREVAN_BOOK;

// Long enough that a search would have answered by itself if it ignored the ponder protocol.
const PonderWait = 500;
// The game is played at a fixed time per move: the clock's own rules are the xboard match's part.
const GameMoveTime = 100;
const AnalysisFen = 'r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8';
const AnalysisLines = 3;
const AnalysisDepth = 6;
// A session that hangs fails instead of holding the run up.
const SessionLimit = { timeout: 180000 };

// The engine with a count of its "bestmove" lines, read from its output as it arrives, so that a
// search that answers when it should not, or twice, is seen. A test that fails leaves no engine.
async function startEngine(t) {
    assert.ok(enginePath && enginePath.startsWith('/'), 'OSTREVAN_ENGINE must be an absolute path');
    const engine = new Engine(enginePath);
    await engine.init();
    const child = engine.proc;
    t.after(() => child.exitCode === null && child.kill());
    const session = { engine, bestmoves: 0, exitCode: null, waiting: [] };
    let pending = '';
    engine.proc.stdout.on('data', (text) => {
        const lines = (pending + text).split('\n');
        pending = lines.pop();
        for (const line of lines) {
            if (line.startsWith('bestmove ')) session.bestmoves++;
            session.waiting = session.waiting.filter((waiter) => !waiter(line));
        }
    });
    engine.proc.once('exit', (code) => {
        session.exitCode = code;
    });
    return session;
}

// node-uci's own commands add an "isready" and wait for a reply by looking only at the last line
// of each piece of output they receive; "readyok", "info" and "bestmove" can arrive in one piece
// while a search runs or ends. So "isready", "ponderhit" and "stop" during a search are written
// directly, and the reply is read from the session's own lines.
function ask(session, command, expected) {
    return new Promise((resolve) => {
        session.waiting.push((line) => line === expected && (resolve(), true));
        session.engine.write(command);
    });
}

async function quitEngine(session) {
    await session.engine.quit();
    assert.equal(session.exitCode, 0, 'the engine exits with status 0 after quit');
}

// Plays a move in coordinate notation; chess.js refuses an illegal one.
function play(chess, move) {
    assert.match(move, /^[a-h][1-8][a-h][1-8][qrbn]?$/, `"${move}" is not a move`);
    return chess.move({ from: move.slice(0, 2), to: move.slice(2, 4), promotion: move[4] });
}

function movesOf(text) {
    return text.trim().split(/\s+/);
}

function replay(fen, moves) {
    const chess = new Chess(fen);
    moves.forEach((move) => play(chess, move));
    return chess;
}

function gameEnding(chess) {
    if (chess.isCheckmate()) return 'checkmate';
    if (chess.isStalemate()) return 'stalemate';
    if (chess.isThreefoldRepetition()) return 'threefold repetition';
    if (chess.isInsufficientMaterial()) return 'insufficient material';
    return 'fifty moves';
}

test('a whole game against itself, every move legal', SessionLimit, async (t) => {
    const session = await startEngine(t);
    const { engine } = session;
    if (bookPath) await engine.setoption('Book File', bookPath);
    await engine.ucinewgame();
    const chess = new Chess();
    const moves = [];
    while (!chess.isGameOver()) {
        await engine.position('startpos', moves);
        const answer = await engine.go({ movetime: GameMoveTime });
        assert.equal(answer.ponder, undefined, 'no ponder move while "Ponder" is off');
        play(chess, answer.bestmove);
        moves.push(answer.bestmove);
    }
    assert.equal(session.bestmoves, moves.length, 'one "bestmove" for every "go"');
    const result = chess.isCheckmate() ? (chess.turn() === 'w' ? '0-1' : '1-0') : '1/2-1/2';
    for (const [name, value] of [['White', engine.id.name], ['Black', engine.id.name], ['Result', result]])
        chess.setHeader(name, value);
    console.log(`game: ${moves.length} plies, ${gameEnding(chess)}\n${chess.pgn({ maxWidth: 100 })}`);
    await quitEngine(session);
});

// The fields of a principal-variation report, "info ... multipv N ... score cp|mate V ... pv MOVES";
// pv is undefined in any other line.
function variationOf(line) {
    const field = (pattern) => line.match(pattern)?.[1];
    return {
        multipv: Number(field(/\bmultipv (\d+)/)),
        depth: Number(field(/\bdepth (\d+)/)),
        score: { unit: field(/\bscore (\w+) -?\d+/) },
        pv: field(/\bpv (.+)$/),
    };
}

test('analysis with MultiPV until "stop", answering "isready" while it searches', SessionLimit, async (t) => {
    const session = await startEngine(t);
    const { engine } = session;
    await engine.setoption('MultiPV', AnalysisLines);
    await engine.position(AnalysisFen);
    // node-uci stops passing the search's output on as soon as it writes "stop", and hands it over
    // in pieces as they arrive. The reports written between "stop" and "bestmove" count too, so
    // they are read whole from the session's own lines until "bestmove".
    const lines = [];
    let deepEnough;
    const reached = new Promise((resolve) => {
        deepEnough = resolve;
    });
    session.waiting.push((line) => {
        if (line.startsWith('bestmove ')) return true;
        const info = variationOf(line);
        if (!line.startsWith('info ') || !info.pv) return false;
        lines.push(info);
        if (info.multipv === AnalysisLines && info.depth >= AnalysisDepth) deepEnough();
        return false;
    });
    engine.goInfinite();
    await reached;
    await ask(session, 'isready', 'readyok');
    assert.equal(session.bestmoves, 0, 'no "bestmove" under "go infinite" before "stop"');
    const answer = await engine.stop();
    assert.equal(session.bestmoves, 1, 'one "bestmove" after "stop"');

    for (const line of lines) {
        assert.ok(line.multipv >= 1 && line.multipv <= AnalysisLines, `multipv ${line.multipv}`);
        assert.ok(['cp', 'mate'].includes(line.score.unit), `score ${line.score.unit}`);
        replay(AnalysisFen, movesOf(line.pv));
    }
    // Each report is a batch of lines numbered 1 to N, with N different first moves.
    const last = lines.slice(-AnalysisLines);
    assert.deepEqual(last.map((line) => line.multipv), [1, 2, 3]);
    assert.equal(new Set(last.map((line) => movesOf(line.pv)[0])).size, AnalysisLines);
    play(new Chess(AnalysisFen), answer.bestmove);
    const best = lines.filter((line) => line.multipv === 1).pop();
    assert.equal(answer.bestmove, movesOf(best.pv)[0], 'the answer is the first move of the best line');
    console.log(`analysis: ${lines.length} lines, depth ${best.depth}, bestmove ${answer.bestmove}`);
    await quitEngine(session);
});

// Long enough that the search is still running at "ponderhit".
const PonderClock = { wtime: 60000, btime: 60000 };

// Starts a ponder search on the game so far and checks that it does not answer by itself. The
// answer still to come is wrapped, since an async function would wait for it.
async function ponderSearch(session, moves) {
    await session.engine.position('startpos', moves);
    const before = session.bestmoves;
    const pondering = session.engine.go({ ponder: true, ...PonderClock });
    await sleep(PonderWait);
    assert.equal(session.bestmoves, before, 'no "bestmove" while pondering');
    return { answer: pondering };
}

// Plays the engine's answer and the reply it expects, as a GUI does before it lets it ponder.
function playWithPonder(chess, moves, answer) {
    assert.ok(answer.ponder, `"bestmove ${answer.bestmove}" names a move to ponder on`);
    play(chess, answer.bestmove);
    play(chess, answer.ponder);
    moves.push(answer.bestmove, answer.ponder);
}

test('pondering: "ponderhit" goes on with the search, "stop" ends it', SessionLimit, async (t) => {
    const session = await startEngine(t);
    const { engine } = session;
    await engine.setoption('Ponder', true);
    const chess = new Chess();
    const moves = ['e2e4', 'e7e5'];
    moves.forEach((move) => play(chess, move));
    await engine.position('startpos', moves);
    playWithPonder(chess, moves, await engine.go(PonderClock));

    // The opponent plays the expected move.
    const hit = await ponderSearch(session, moves);
    engine.write('ponderhit');
    const afterHit = await hit.answer;
    playWithPonder(chess, moves, afterHit);

    // The opponent plays another move: the ponder search is stopped, its answer is legal in the
    // position it pondered, and the engine searches the real one.
    const missed = await ponderSearch(session, moves);
    engine.write('stop');
    const afterStop = await missed.answer;
    play(new Chess(chess.fen()), afterStop.bestmove);
    chess.undo();
    const expected = moves.pop();
    const other = chess.moves({ verbose: true }).find((move) => move.lan !== expected);
    play(chess, other.lan);
    moves.push(other.lan);
    await engine.position('startpos', moves);
    const answer = await engine.go(PonderClock);
    play(chess, answer.bestmove);
    assert.equal(session.bestmoves, 4, 'one "bestmove" for every "go"');
    console.log(`ponder: hit ${afterHit.bestmove}, stopped ${afterStop.bestmove}, after ${other.lan} ${answer.bestmove}`);
    await quitEngine(session);
});
