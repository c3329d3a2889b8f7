// A unit that defines an inline function other units may share, for the
// kernel units' check's own test: the check must name it.

inline int TervanePlantedShared(int x) { return x + 1; }

int TervanePlantedCaller(int x) { return TervanePlantedShared(x); }
