// The peers of the library's text transport, measured like the library in
// message_bench.cc: toString, fromString and the round trip of each case
// (the peers are in peers.h). Beside them, simdjson's parse alone of the
// same UTF-8 text, with a parser and a padded copy made once outside the
// loop, and, for comparison, with a parser made for each parse, as the
// library's reader does. Every peer writes exactly the library's text for
// every case; `CheckPeers` tests that before anything is measured.

#include <string>

#include <simdjson.h>

#include "bench/bench_support.h"
#include "bench/benchmarks.h"
#include "bench/peers.h"

namespace tervane_bench {

namespace {

// --- The measured loops -------------------------------------------------------

template <typename Peer>
void PeerToString(benchmark::State& state, const Case& c) {
  Peer peer;
  const PageFaults faults;
  for (auto _ : state) {
    WideString out;
    peer.Encode(c.fields, out);
    benchmark::DoNotOptimize(out.data());
  }
  faults.Report(state);
  SetTextBytes(state, c);
}

template <typename Peer>
void PeerFromString(benchmark::State& state, const Case& c) {
  Peer peer;
  for (auto _ : state) {
    Fields f;
    benchmark::DoNotOptimize(peer.Decode(c.text.c_str(), f));
    Consume(f);
  }
  SetTextBytes(state, c);
}

template <typename Peer>
void PeerRoundTrip(benchmark::State& state, const Case& c) {
  Peer peer;
  for (auto _ : state) {
    WideString out;
    peer.Encode(c.fields, out);
    Fields f;
    benchmark::DoNotOptimize(peer.Decode(out.c_str(), f));
    Consume(f);
  }
  SetTextBytes(state, c);
}

template <typename Peer>
void RegisterPeer(const std::string& name) {
  RegisterPerCase(name + "_toString", PeerToString<Peer>);
  RegisterPerCase(name + "_fromString", PeerFromString<Peer>);
  RegisterPerCase(name + "_roundTrip", PeerRoundTrip<Peer>);
}

// --- (d) simdjson's parse alone -----------------------------------------------

void SimdjsonParse(benchmark::State& state, const Case& c) {
  const simdjson::padded_string padded(c.utf8);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    benchmark::DoNotOptimize(parser.parse(padded).get(root));
    benchmark::DoNotOptimize(root);
  }
  SetTextBytes(state, c);
}

void SimdjsonParseFreshParser(benchmark::State& state, const Case& c) {
  const simdjson::padded_string padded(c.utf8);
  const PageFaults faults;
  for (auto _ : state) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    benchmark::DoNotOptimize(parser.parse(padded).get(root));
    benchmark::DoNotOptimize(root);
  }
  faults.Report(state);
  SetTextBytes(state, c);
}

template <typename Peer>
std::string CheckPeer(const char* name) {
  Peer peer;
  for (const Case& c : Cases()) {
    WideString out = TERVANE_WIDE("x");
    peer.Encode(c.fields, out);
    if (out.compare(1, WideString::npos, c.text) != 0) {
      return std::string(name) + " writes another text for " + c.name + ":\n" +
             ToUtf8(out.substr(1)) + "\ninstead of\n" + c.utf8;
    }
    Fields f;
    if (!peer.Decode(c.text.c_str(), f) || !Same(f, c.fields)) {
      return std::string(name) + " reads other fields for " + c.name;
    }
  }
  return std::string();
}

}  // namespace

std::string CheckPeers() {
  std::string failure = CheckPeer<Nlohmann>("nlohmann");
  if (failure.empty()) failure = CheckPeer<RapidJson>("rapidjson");
  if (failure.empty()) failure = CheckPeer<Floor>("floor");
  return failure;
}

void RegisterPeerBenchmarks() {
  RegisterPeer<Nlohmann>("nlohmann");
  RegisterPeer<RapidJson>("rapidjson");
  RegisterPeer<Floor>("floor");
  RegisterPerCase("simdjson_parse", SimdjsonParse);
  RegisterPerCase("simdjson_parse_fresh_parser", SimdjsonParseFreshParser);
}

}  // namespace tervane_bench
