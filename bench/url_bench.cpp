// Parsing and serialising typical addresses: plain ASCII, IDN hosts, relative references.
#include <benchmark/benchmark.h>

#include "core/url.h"

using namespace ombrix::core;

namespace {

// Times the URL parser, the serialiser and the form decoder on fixed strings, with any parsed
// input made before the loop so that only the named step is measured.
void BM_ParseAscii(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(parse_url("https://www.example.com:8443/a/b/../c/index.html?q=1&r=two#top"));
}
BENCHMARK(BM_ParseAscii);

void BM_ParseIdnHost(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_url("https://bücher.example/straße?ä=ö"));
}
BENCHMARK(BM_ParseIdnHost);

void BM_ParseRelative(benchmark::State& state) {
  // The base outlives the loop because it is passed by pointer; against it the reference resolves
  // to /dir/img/logo.png?v=3.
  auto base = *parse_url("https://www.example.com/dir/sub/page.html?x=1");
  for (auto _ : state) benchmark::DoNotOptimize(parse_url("../img/logo.png?v=3", &base));
}
BENCHMARK(BM_ParseRelative);

void BM_Href(benchmark::State& state) {
  auto u = *parse_url("https://user:pw@www.example.com:8443/a/b/c?q=1#top");
  for (auto _ : state) benchmark::DoNotOptimize(href(u));
}
BENCHMARK(BM_Href);

// The last value exercises both decodings: %C3%A9 is one two-byte UTF-8 letter and each + is a
// space.
void BM_FormParse(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(form_urlencoded_parse("utm_source=news&utm_medium=email&id=42&q=caf%C3%A9+au+lait"));
}
BENCHMARK(BM_FormParse);

}  // namespace

BENCHMARK_MAIN();
