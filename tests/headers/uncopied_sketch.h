// A header whose usage sketch no test copies, for the examples check's own
// test: the check must name it.
//
//   quarn::Tervane::WideString text;
//   quarn::Tervane::CancelMessage().toString(text);
