// The change history's reader: whatever a companion file holds, it is read or refused without
// a crash, and what it accepts is records that write back to lines it reads the same, that the
// checks and the replay take without a crash, and whose replayed points keep their originals.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "history/AmendmentLog.h"
#include "history/History.h"

using namespace plakon;
using namespace plakon::history;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parsed = History::Parse(bytes);
    if (!parsed) {
        FUZZ_CHECK(!parsed.ErrorMessage().empty());
        return 0;
    }
    const History& h = *parsed;
    FUZZ_CHECK(h.Hashes().size() == h.Records().size());
    for (const Record& r : h.Records()) {
        const std::string line = History::Line(r);
        FUZZ_CHECK(line.find('\n') == std::string::npos);
        auto again = History::Parse(line + "\n");
        FUZZ_CHECK(again && again->Records().size() == 1);
        FUZZ_CHECK(History::Line(again->Records()[0]) == line);
    }
    const Verdict v = Verify(h, bytes);
    FUZZ_CHECK(v.Ok() == v.message.empty());
    FUZZ_CHECK(v.record <= h.Records().size());
    auto replayed = Replay(h);
    if (replayed) {
        for (const ReplayedComponent& c : *replayed) {
            FUZZ_CHECK(c.values.size() == c.original.size());
        }
    } else {
        FUZZ_CHECK(replayed.GetError().record >= 1 &&
                   replayed.GetError().record <= h.Records().size());
    }
    (void)AmendmentLogCsv(AmendmentLog(h));
    return 0;
}
