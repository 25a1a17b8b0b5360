// Filling placeholders in long texts: a paragraph of 100,000 placeholders, 10,000 placeholders
// whose value is a paragraph of several lines, one value of 100,000 lines. Each grows the
// document by a multiple of what it fills in; the time must grow alike.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/ProgramDirectory.h"
#include "report/DocxDocument.h"
#include "report/ReportExport.h"

namespace {

using namespace plakon;

// The template with one more paragraph holding `text` in one run.
report::DocxDocument WithParagraph(const std::string& text) {
    auto doc = report::DocxDocument::Open(ProgramDirectory() / report::kTemplateFile);
    if (!doc) {
        std::abort();
    }
    pugi::xml_node t = doc->Body().prepend_child("w:p").append_child("w:r").append_child("w:t");
    t.text().set(text.c_str());
    return std::move(*doc);
}

std::string Repeated(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

void Fill(benchmark::State& state, const std::string& text, const report::PlaceholderValues& values) {
    for (auto _ : state) {
        state.PauseTiming();
        report::DocxDocument doc = WithParagraph(text);
        state.ResumeTiming();
        doc.ReplacePlaceholders(values);
        benchmark::DoNotOptimize(doc.Body());
    }
}

void BM_Placeholders100000InOneRun(benchmark::State& state) {
    Fill(state, Repeated("{{report_number}}", 100000), {{"report_number", "BG-2014-0305"}});
}
BENCHMARK(BM_Placeholders100000InOneRun)->Unit(benchmark::kMillisecond);

void BM_MultiLinePlaceholders10000(benchmark::State& state) {
    Fill(state, Repeated("{{project_paragraph}}", 10000),
         {{"project_paragraph", "工程名称：滨江花园\n委托单位：某某公司\n检测日期：2014年03月05日"}});
}
BENCHMARK(BM_MultiLinePlaceholders10000)->Unit(benchmark::kMillisecond);

void BM_Value100000Lines(benchmark::State& state) {
    Fill(state, "{{conclusion}}", {{"conclusion", Repeated("一行\n", 100000)}});
}
BENCHMARK(BM_Value100000Lines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
