// An object that keeps state of its own, for the global-state check's own
// test: the check must name it.

int TervanePlantedCounter() {
  static int calls = 0;
  return ++calls;
}
