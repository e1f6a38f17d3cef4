// Fuzz target for the columns of a UTF-8 document: any bytes, read as UTF-8 with a tab size and
// tab setting from the input. For every column of every line the unit covering it maps to an
// offset and back to its first column, the units tile the line in order, and the cells read are
// as many as the columns. Then decoded edits at units' first columns (deleting a character,
// inserting a valid one) change exactly the bytes of that unit or place and keep the others.
#include <cstring>
#include <string>

#include "config/config.h"
#include "fuzz_input.h"
#include "text/textstream.h"
#include "text/textstream_impl.h"

using varn_fuzz::Input;

namespace {

std::string Bytes(varn::TEXTSTREAM* t) {
    std::string s(t->GetLength(), '\0');
    if (!s.empty()) t->Read(0, s.data(), s.size());
    return s;
}

void CheckLine(varn::_TEXTSTREAM* t, uint64_t line) {
    const uint64_t length = t->LineLength(line);
    uint64_t previous = 0, previousEnd = 0;
    for (uint64_t c = 0; c < length; ++c) {
        uint64_t offset = 0, start = 0, width = 0, bytes = 0;
        FUZZ_CHECK(t->UnitAt(line, c, false, &offset, &start, &width, &bytes));
        FUZZ_CHECK(start <= c && bytes > 0);
        FUZZ_CHECK(width == 0 || c < start + width);
        if (c > 0) {
            // The same unit as the column before, or the one right after it.
            FUZZ_CHECK(offset == previous || offset == previousEnd);
        }
        for (uint64_t k = 0; k < bytes; ++k) {
            uint64_t l = 0, back = 0;
            t->OffsetToPosition(offset + k, &l, &back);
            FUZZ_CHECK(l == line && back == start);
        }
        uint64_t again = 0;
        FUZZ_CHECK(t->PositionToOffset(line, start, &again) && again == offset);
        previous = offset;
        previousEnd = offset + bytes;
    }
    uint64_t cells[512];
    uint64_t total = 0;
    for (uint64_t c = 0; c < length;) {
        uint64_t n = t->ReadCells(line, c, cells, sizeof cells / sizeof cells[0], "^~.");
        FUZZ_CHECK(n > 0);
        c += n;
        total += n;
    }
    FUZZ_CHECK(total == length);
}

void CheckAll(varn::_TEXTSTREAM* t) {
    for (uint64_t line = 0; line < t->LineCount(); ++line)
        CheckLine(t, line);
}

// A valid character to insert, chosen by the input.
std::string Character(uint8_t pick) {
    static const char* const kChars[] = {
        "a", " ", "\xC3\xA9", "\xE6\x97\xA5", "\xCC\x81", "\xF0\x9F\x98\x80", "\xE2\x82\xAC", "\t"};
    return kChars[pick % (sizeof kChars / sizeof kChars[0])];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t setup = in.U8();
    const uint8_t edits = in.U8() % 16;
    const std::string bytes = in.Rest();
    varn::TEXTSTREAM* text = varn::CreateTextStream();
    FUZZ_CHECK(text != nullptr);
    auto* t = static_cast<varn::_TEXTSTREAM*>(text);
    varn::CONFIG_FILE* file = varn::CreateMemoryConfig();
    FUZZ_CHECK(file != nullptr);
    file->SetString(nullptr, "TabSize", nullptr, std::to_string(1 + setup % 8).c_str());
    file->SetString(nullptr, "UseHardTabs", nullptr, (setup & 8) ? "1" : "0");
    file->SetString(nullptr, "StripTrailingSpace", nullptr, "0");
    file->SetString(nullptr, "LineFeed", nullptr, "unix");
    varn::CONFIG_SECTION* section = varn::CreateConfigSection(file, nullptr);
    text->LoadSettings(section);
    section->Release();
    file->Release();
    text->SuspendRecording();
    FUZZ_CHECK(text->Insert(0, bytes.data(), bytes.size()));
    text->ResumeRecording();
    text->SetEncoding(varn::TextEncoding::Utf8);
    CheckAll(t);

    // Edits decoded from the document's own bytes, so that the input has one part only.
    uint64_t state = setup * 0x9E3779B97F4A7C15ull + 1;
    auto next = [&](uint64_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return bound ? state % bound : 0;
    };
    for (uint8_t e = 0; e < edits; ++e) {
        const uint64_t line = next(text->LineCount());
        const uint64_t length = text->LineLength(line);
        if (length == 0) continue;
        uint64_t offset = 0, start = 0, width = 0, unitBytes = 0;
        FUZZ_CHECK(t->UnitAt(line, next(length), false, &offset, &start, &width, &unitBytes));
        const std::string before = Bytes(text);
        if (next(2)) {
            FUZZ_CHECK(text->DeleteChar(line, start));
            FUZZ_CHECK(Bytes(text) == before.substr(0, offset) + before.substr(offset + unitBytes));
        } else {
            const std::string ch = Character(uint8_t(next(256)));
            FUZZ_CHECK(text->InsertText(line, start, ch.c_str()));
            FUZZ_CHECK(Bytes(text) == before.substr(0, offset) + ch + before.substr(offset));
        }
        CheckAll(t);
    }
    text->Release();
    return 0;
}
