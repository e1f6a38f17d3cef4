// A small fixture for the text stream's suites: a stream loaded with given bytes and
// settings (through an in-memory configuration), with recording on and a first step record,
// so that every test can undo its change and compare the bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "support/streams.h"
#include "text/textstream.h"
#include "text/textstream_impl.h"

namespace varn_test {

using Settings = std::vector<std::pair<std::string, std::string>>;

class TextFixture : public ::testing::Test {
  protected:
    void TearDown() override {
        if (text) text->Release();
        text = nullptr;
    }

    // A fresh stream holding bytes (not undoable), with the settings given, then LineFeed=unix
    // unless the settings name one.
    void Load(const std::string& bytes, const Settings& settings = {}) {
        if (text) text->Release();
        text = varn::CreateTextStream();
        ASSERT_NE(text, nullptr);
        text->SuspendRecording();
        ASSERT_TRUE(text->Insert(0, bytes.data(), bytes.size()));
        text->ResumeRecording();
        ApplySettings(settings);
        text->MarkStep(0, 0, 0, 0, 0);
        original = bytes;
    }

    // The same, read as a UTF-8 document.
    void LoadUtf8(const std::string& bytes, const Settings& settings = {}) {
        Load(bytes, settings);
        text->SetEncoding(varn::TextEncoding::Utf8);
    }

    void ApplySettings(const Settings& settings) {
        varn::CONFIG_FILE* file = varn::CreateMemoryConfig();
        ASSERT_NE(file, nullptr);
        bool lineFeed = false;
        for (const auto& [key, value] : settings) {
            ASSERT_TRUE(file->SetString(nullptr, key.c_str(), nullptr, value.c_str()));
            if (key == "LineFeed") {
                lineFeed = true;
            }
        }
        if (!lineFeed) {
            ASSERT_TRUE(file->SetString(nullptr, "LineFeed", nullptr, "unix"));
        }
        varn::CONFIG_SECTION* section = varn::CreateConfigSection(file, nullptr);
        ASSERT_NE(section, nullptr);
        text->LoadSettings(section);
        section->Release();
        file->Release();
    }

    std::string Bytes() { return Contents(text); }

    std::string Row(uint64_t line, const char* showChars = nullptr) {
        char buffer[2048];
        uint64_t n = text->ReadColumns(line, 0, buffer, sizeof buffer, showChars);
        return std::string(buffer, n);
    }

    // Undoes everything since Load and checks that the loaded bytes are back.
    void ExpectUndoRestores() {
        uint8_t changed = 0;
        text->MarkStep(0, 0, 0, 0, 0);
        EXPECT_TRUE(text->Undo(nullptr, &changed, nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(Bytes(), original) << "undo did not restore the bytes";
    }

    varn::_TEXTSTREAM* impl() { return static_cast<varn::_TEXTSTREAM*>(text); }

    varn::TEXTSTREAM* text = nullptr;
    std::string original;
};

} // namespace varn_test
