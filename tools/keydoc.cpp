// Writes the key reference from the program's own binding table, so that the document cannot
// drift from the keys the program has: docs/keys.md (Markdown) and the KEYS section of the
// manual page (roff, spliced into a template). Owns the one-line descriptions of the bound
// commands; the build and the test that compares docs/keys.md call it.
//
//   keydoc markdown [OUTPUT]           the Markdown document (standard output without OUTPUT)
//   keydoc man TEMPLATE OUTPUT         TEMPLATE with its line "@KEYS@" replaced by the keys
//
// A bound command without a description is an error: the tool then writes nothing and ends
// with status 1, naming the command.
#include "commands/commands.h"
#include "commands/keys.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using varn::CommandRecord;
using varn::KeyBinding;

struct Description {
    const char* command;
    const char* text;
};

// What each bound command does, in the words of the user (the Move families are described by
// their motion below).
constexpr Description kDescriptions[] = {
    {"QueryClose", "Closes the window, asking about each document with unsaved changes."},
    {"QueryOpenFile", "Opens files chosen in the Open dialog."},
    {"QueryCloseFile", "Closes the document, asking first when it has unsaved changes."},
    {"QuerySaveFile", "Saves the document (asks for a name when it has none)."},
    {"QuerySaveAsFile", "Saves the document under a name chosen in the Save As dialog."},
    {"QuerySaveAndCloseFile", "Saves the document, then closes it."},
    {"NextFile", "Shows the next document of the window."},
    {"PreviousFile", "Shows the previous document of the window."},
    {"Delete",
     "Deletes the selection, or the character under the cursor (joins the next line at the "
     "end of a line)."},
    {"Backspace",
     "Deletes the selection, or the character before the cursor (joins with the line above at "
     "the start of a line)."},
    {"DeleteLine", "Deletes the cursor line."},
    {"DeleteWord", "Deletes from the cursor to the start of the next word."},
    {"BackspaceWord", "Deletes from the start of the word to the cursor."},
    {"DeleteStartOfLine", "Deletes from the start of the line to the cursor."},
    {"DeleteEndOfLine", "Deletes from the cursor to the end of the line."},
    {"NewLine", "Opens a new line below the cursor line, indented like it, without cutting it."},
    {"SplitLine", "Splits the line at the cursor; the new line keeps the indentation."},
    {"Indent", "Indents the selected lines, or inserts a tab at the cursor."},
    {"Unindent", "Takes one level of indentation from the selected lines, or tabs back."},
    {"Undo", "Takes back the last change."},
    {"Redo", "Makes the last change taken back again."},
    {"SelectStreamSticky",
     "Starts a stream selection that the movement keys extend without Shift."},
    {"SelectColumnSticky",
     "Starts a column selection that the movement keys extend without Shift."},
    {"SelectLineSticky", "Starts a line selection that the movement keys extend without Shift."},
    {"SelectAll", "Selects the whole document."},
    {"Unselect", "Drops the selection."},
    {"QuerySearch", "Opens the Find dialog (search and replace)."},
    {"Search", "Finds the next match of the search text."},
    {"SearchReverse", "Finds the previous match of the search text."},
    {"ReplaceSearch", "Replaces the selected match, then finds the next one."},
    {"ReplaceSearchReverse", "Replaces the selected match, then finds the previous one."},
    {"ToggleSearchIgnoreCase", "Switches between searches that ignore case and that do not."},
    {"Cut", "Moves the selection (or the cursor line) to the clipboard."},
    {"CutAppend",
     "Adds the selection (or the cursor line) to the end of the clipboard, cutting it."},
    {"Copy", "Copies the selection (or the cursor line) to the clipboard."},
    {"CopyAppend",
     "Adds a copy of the selection (or the cursor line) to the end of the clipboard."},
    {"Paste", "Inserts the clipboard's text at the cursor (into every line of a block)."},
    {"ToggleInsert", "Switches between inserting and overwriting."},
    {"StickyControl", "Makes the next key a Ctrl key."},
    {"StickyControlAlt", "Makes the next key a Ctrl+Alt key."},
    {"StickyControlShift", "Makes the next key a Ctrl+Shift key."},
    {"StickyControlAltShift", "Makes the next key a Ctrl+Alt+Shift key."},
    {"StickyAlt", "Makes the next key an Alt key."},
    {"StickyAltShift", "Makes the next key an Alt+Shift key."},
    {"StickyShift", "Makes the next key a Shift key."},
    {"ScrollUp", "Scrolls the text up one line; the cursor stays."},
    {"ScrollDown", "Scrolls the text down one line; the cursor stays."},
    {"ScrollLeft", "Scrolls ten columns to the left; the cursor stays."},
    {"ScrollRight", "Scrolls ten columns to the right; the cursor stays."},
    {"ScrollHome", "Scrolls to the first line; the cursor stays."},
    {"ScrollEnd", "Scrolls to the last line; the cursor stays."},
    {"ScrollPageUp", "Scrolls up one page; the cursor stays."},
    {"ScrollPageDown", "Scrolls down one page; the cursor stays."},
    {"ScrollCursorTop", "Scrolls the cursor line to the top of the window."},
    {"ScrollCursorCenter", "Scrolls the cursor line to the middle of the window."},
    {"ScrollCursorBottom", "Scrolls the cursor line to the bottom of the window."},
    {"QueryGoto", "Opens the Go To Line dialog."},
    {"QueryAbout", "Shows the About box."},
    {"QueryMainMenu", "Opens the menu."},
    {"QuickMacroRecord", "Starts recording the quick macro, or stops a recording."},
    {"QuickMacroPlay", "Plays the quick macro back."},
    {"Abort", "Stops the running command and drops the commands waiting behind it."},
};

// The motions of the Move families: Move<suffix> goes there and drops the selection,
// MoveSelect<suffix> extends a stream selection, MoveAltSelect<suffix> a column block.
constexpr Description kMotions[] = {
    {"Up", "up one line"},
    {"Down", "down one line"},
    {"Left", "one column left"},
    {"Right", "one column right (also beyond the end of the line)"},
    {"Home", "to the start of the line"},
    {"End", "to the end of the line"},
    {"PageUp", "up one page, keeping the cursor's row on screen"},
    {"PageDown", "down one page, keeping the cursor's row on screen"},
    {"Top", "to the first line, keeping the column"},
    {"Bottom", "to the last line, keeping the column"},
    {"WordLeft", "to the start of the word on the left"},
    {"WordRight", "to the start of the word on the right"},
    {"ColumnUp",
     "up over the lines that have the same character in the cursor column (at most 10), else "
     "one line"},
    {"ColumnDown",
     "down over the lines that have the same character in the cursor column (at most 10), "
     "else one line"},
    {"PageLeft", "to the first visible column"},
    {"PageRight", "to the last visible column"},
    {"PageTop", "to the first visible line"},
    {"PageBottom", "to the last visible line"},
    {"PageHome", "to the start of the first visible line"},
    {"PageEnd", "to the end of the last visible line"},
    {"TopHome", "to the start of the document"},
    {"BottomEnd", "to the end of the document"},
};

// The plain moves that first go to the selection's edge.
constexpr Description kPlainMoveNotes[] = {
    {"MoveUp", " With a selection that starts on another line, to that line."},
    {"MoveDown", " With a selection that ends on another line, to that line."},
    {"MoveLeft", " With a selection, to its start."},
    {"MoveRight", " With a selection, to its end."},
};

const char* Find(const Description* table, size_t count, const char* name) {
    for (size_t i = 0; i < count; i++)
        if (std::strcmp(table[i].command, name) == 0) return table[i].text;
    return nullptr;
}

template <size_t N> const char* Find(const Description (&table)[N], const char* name) {
    return Find(table, N, name);
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The description of a command, or an empty text when there is none.
std::string Describe(const char* name) {
    if (const char* text = Find(kDescriptions, name)) return text;
    struct Family {
        const char* prefix;
        const char* verb;
    };
    static const Family kFamilies[] = {
        {"MoveAltSelect", "Extends the column block "},
        {"MoveSelect", "Extends the selection "},
        {"Move", "Moves the cursor "},
    };
    for (const Family& family : kFamilies) {
        if (!StartsWith(name, family.prefix)) continue;
        const char* motion = Find(kMotions, name + std::strlen(family.prefix));
        if (!motion) return "";
        std::string text = std::string(family.verb) + motion + ".";
        if (const char* note = Find(kPlainMoveNotes, name)) text += note;
        return text;
    }
    return "";
}

// Names a reader finds on the keyboard, where the program's own short names differ.
struct KeyLabel {
    const char* programName;
    const char* label;
};
constexpr KeyLabel kKeyLabels[] = {
    {"Add", "Keypad +"},
    {"Subtract", "Keypad -"},
    {"Multiply", "Keypad *"},
    {"Divide", "Keypad /"},
    {"Decimal", "Keypad ."},
    {"PadEnter", "Keypad Enter"},
    {"Center(Pad5)", "Keypad 5 (Num Lock off)"},
    {"Spc", "Space"},
};

std::string KeyLabelOf(uint32_t key) {
    char name[64] = "";
    varn::FormatKeyName(key, 0, name, sizeof name);
    const char* plain = name[0] == '\t' ? name + 1 : name; // the hint's leading tab
    for (const KeyLabel& entry : kKeyLabels)
        if (std::strcmp(entry.programName, plain) == 0) return entry.label;
    return plain;
}

// How a reader presses the binding's key: the held modifiers, the sticky prefix, Shift tapped
// twice for a column block, and the key once, twice or three times in a row.
std::string KeyText(const KeyBinding& b) {
    std::string mods;
    if (b.value & varn::kKeyControl) mods += "Ctrl+";
    if (b.value & varn::kKeyAlt) mods += "Alt+";
    if ((b.value & varn::kKeyShift) || (b.value & varn::kKeySelecting)) mods += "Shift+";
    const std::string key = mods + KeyLabelOf(b.key);
    int presses = 1;
    if (b.value & varn::kKeyThirdPress)
        presses = 3;
    else if (b.value & varn::kKeyRepeated)
        presses = 2;
    std::string text;
    if (b.value & varn::kKeyStickyControlHeld) text += "Sticky Ctrl, then ";
    if (b.value & varn::kKeyColumnArmed) text += "Shift tapped twice, then ";
    for (int i = 0; i < presses; i++)
        text += (i ? " " : "") + key;
    const bool shiftCompared = (b.mask & (varn::kKeyShift | varn::kKeySelecting)) != 0;
    if (!shiftCompared) text += " (with or without Shift)";
    return text;
}

struct Entry {
    size_t order; // the command's place in the command table
    std::string key;
    std::string command;
    std::string text;
    std::string shadows; // Brief keys: the plain command the same key runs without BriefKeys
};

// The bindings of one set (Brief-only or plain), in command-table order.
bool Collect(bool brief, std::vector<Entry>* out) {
    uint32_t count = 0;
    const KeyBinding* bindings = varn::SortedKeyBindings(&count);
    const CommandRecord* table = varn::CommandTable();
    bool complete = true;
    for (uint32_t i = 0; i < count; i++) {
        const KeyBinding& b = bindings[i];
        if (((b.flags & varn::kBriefOnly) != 0) != brief) continue;
        if (!b.command) {
            std::fprintf(stderr, "keydoc: a binding of key %u names no command\n", b.key);
            complete = false;
            continue;
        }
        Entry e{size_t(b.command - table), KeyText(b), b.command->name, Describe(b.command->name),
                ""};
        if (e.text.empty()) {
            std::fprintf(stderr, "keydoc: the command %s has no description\n", b.command->name);
            complete = false;
        }
        if (brief) {
            // The press as the key text describes it, looked up without the Brief keys.
            const CommandRecord* plain = varn::LookupBinding(false, b.key, b.value);
            if (plain && plain != b.command) e.shadows = plain->name;
        }
        out->push_back(e);
    }
    // Two bindings of a set that read the same must run the same command; otherwise the key
    // text has lost a modifier that tells them apart.
    for (size_t i = 0; i < out->size(); i++)
        for (size_t j = i + 1; j < out->size(); j++)
            if ((*out)[i].key == (*out)[j].key && (*out)[i].command != (*out)[j].command) {
                std::fprintf(stderr, "keydoc: \"%s\" reads the same for %s and %s\n",
                             (*out)[i].key.c_str(), (*out)[i].command.c_str(),
                             (*out)[j].command.c_str());
                complete = false;
            }
    // Stable insertion sort by command order: a command's keys keep their key order.
    for (size_t i = 1; i < out->size(); i++)
        for (size_t j = i; j > 0 && (*out)[j - 1].order > (*out)[j].order; j--)
            std::swap((*out)[j - 1], (*out)[j]);
    return complete;
}

const char kLegend[] =
    "Names such as Ctrl+Shift+Z mean: hold Ctrl and Shift and press Z. In the keys of the "
    "movement commands, Shift also stands for the sticky selection mode (Ctrl+T and the other "
    "sticky select commands), and \"Shift tapped twice, then\" means: tap Shift, press it again "
    "within 300 ms and keep it down, which makes the move select a column block. A key written "
    "twice or three times (Home Home) is pressed that many times in a row. \"Sticky Ctrl, then "
    "Ctrl+D\" means Ctrl+D pressed with Ctrl held after a command that makes Ctrl sticky "
    "(Ctrl+K).";

std::string Markdown(const std::vector<Entry>& plain, const std::vector<Entry>& brief) {
    std::string md;
    md += "# Keys\n\n";
    md += "<!-- Generated by tools/keydoc from the program's binding table; do not edit. -->\n\n";
    md += "Varn has two key sets. The plain keys always work. The Brief keys are added when the "
          "setting `BriefKeys` is on (`BriefKeys=1` in `~/.config/varn/varn.cfg`, or `varn -dBriefKeys=1`); "
          "where a Brief key is the same as a plain key, the Brief key wins. Ctrl+] or F1 opens "
          "the menu, whose items name their keys too.\n\n";
    md += std::string(kLegend) + "\n\n";
    md += "## Plain keys\n\n| Key | Command | What it does |\n| --- | --- | --- |\n";
    for (const Entry& e : plain)
        md += "| " + e.key + " | `" + e.command + "` | " + e.text + " |\n";
    md += "\n## Brief keys (with `BriefKeys` on)\n\n";
    md += "| Key | Command | What it does | Instead of |\n| --- | --- | --- | --- |\n";
    for (const Entry& e : brief)
        md += "| " + e.key + " | `" + e.command + "` | " + e.text + " | " +
              (e.shadows.empty() ? std::string() : "`" + e.shadows + "`") + " |\n";
    return md;
}

// Text for roff: a backslash and a leading dot or quote would be read as requests.
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

std::string ManKeys(const std::vector<Entry>& plain, const std::vector<Entry>& brief) {
    std::string man;
    man += ".SS Plain keys\n";
    for (const Entry& e : plain)
        man += ".TP\n.B " + Roff(e.key) + "\n" + Roff(e.text) + " (" + e.command + ")\n";
    man += ".SS Brief keys (with BriefKeys on)\n";
    for (const Entry& e : brief) {
        man += ".TP\n.B " + Roff(e.key) + "\n" + Roff(e.text) + " (" + e.command;
        if (!e.shadows.empty()) man += ", instead of " + e.shadows;
        man += ")\n";
    }
    return man;
}

bool ReadFile(const char* path, std::string* text) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text->append(buffer, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Writes through a temporary file, so that a failed run never leaves half a document.
bool WriteFile(const char* path, const std::string& text) {
    if (!path) return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const std::string temporary = std::string(path) + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), path) == 0;
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

int Usage() {
    std::fprintf(stderr, "usage: keydoc markdown [OUTPUT]\n       keydoc man TEMPLATE OUTPUT\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const bool markdown = std::strcmp(argv[1], "markdown") == 0;
    const bool man = std::strcmp(argv[1], "man") == 0;
    if ((markdown && argc > 3) || (man && argc != 4) || (!markdown && !man)) return Usage();

    varn::AssignCommandIds();
    std::vector<Entry> plain, brief;
    const bool complete = Collect(false, &plain) & Collect(true, &brief);
    if (!complete) return 1;

    std::string text;
    if (markdown) {
        text = Markdown(plain, brief);
    } else {
        std::string page;
        if (!ReadFile(argv[2], &page)) {
            std::fprintf(stderr, "keydoc: cannot read %s\n", argv[2]);
            return 1;
        }
        const std::string marker = "\n@KEYS@\n";
        const size_t at = page.find(marker);
        if (at == std::string::npos) {
            std::fprintf(stderr, "keydoc: %s has no line @KEYS@\n", argv[2]);
            return 1;
        }
        text = page.substr(0, at + 1) + ManKeys(plain, brief) + page.substr(at + marker.size());
    }
    const char* output = markdown ? (argc == 3 ? argv[2] : nullptr) : argv[3];
    if (!WriteFile(output, text)) {
        std::fprintf(stderr, "keydoc: cannot write %s\n", output ? output : "the output");
        return 1;
    }
    return 0;
}
