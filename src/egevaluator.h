#pragma once

#include "bit.h"
#include "position.h"

// Recognises endings of at most four men: returns 1 and writes the final score (side to move's point
// of view) for known draws and for the mates with rook, queen, two bishops or bishop and knight
// against the bare king; returns 0, writing nothing, for any other material.
int egEvaluate(const Position *position, int *score);

// King distance between the two kings.
int kingsDistance(const Position *position);

// 1 when all the bishops of the set stand on squares of one colour (an empty set included).
int bishopsCannotMate(Bitboard bishops);

// Mating scores against the bare king, from the side to move's point of view: higher the nearer
// the lone king is to its edge or corner and the closer the kings are. KBBK is 0 when the bishops
// cannot mate.
int KRK(const Position *position);
int KQK(const Position *position);
int KBBK(const Position *position);
int KBNK(const Position *position);
