#pragma once

// What a stand-in bitbase library records of the engine's calls, exported as egbbRecord.
struct EgbbRecord {
    char path[256];  // arguments of the last load_egbb_5men
    int cacheSize;
    int loadType;
    int loads;       // load_egbb_5men calls since the library was loaded
    int probe[9];    // arguments of the last probe_egbb_5men
    int probes;      // probe_egbb_5men calls since the library was loaded
    int answer;      // what probe_egbb_5men returns
    int tables;      // what load_egbb_5men returns
};
