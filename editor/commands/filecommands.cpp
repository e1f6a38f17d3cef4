// The file commands: opening (with wildcards), saving, Save As with its overwrite question,
// closing with or without the question about unsaved changes, switching documents and opening
// the configuration files. The command table calls them; documents (textfile) do the work.
#include <cstdio>

#include "commands/handlers.h"

#include "base/reporter.h"
#include "commands/commandcontrol.h"
#include "config/config.h"
#include "config/switches.h"
#include "document/textfile.h"
#include "files/files.h"
#include "files/iterate.h"
#include "view/view.h"

namespace varn::handlers {

void DoOpenFileInternal(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs args) {
    const char* name = Arg(args, 1);
    OpenTextFile(control->view, name ? name : "");
}

void DoOpenFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs args) {
    const char* name = Arg(args, 1);
    if (!name || !*name) {
        OpenTextFile(control->view, "");
        return;
    }
    char full[kMaxPath] = "";
    FILEITERATE* iterator = nullptr;
    uint32_t made = CreateFileIterate(nullptr, kIterateFilesOnly, name, full, sizeof full, nullptr,
                                      nullptr, &iterator);
    if (!(made & kIterateCreated) || !iterator) {
        OpenTextFile(control->view, name);
        return;
    }
    const CommandRecord* open = FindCommand("OpenFileInternal");
    if (!(made & kIterateHasWildcard)) {
        const char* queued[] = {open->name, full, nullptr};
        control->QueueCommand(0, open, queued);
    } else {
        // Each match goes to the front, behind the ones queued before it, so they open in the
        // order found and ahead of whatever was waiting.
        uint64_t position = 0;
        char path[kMaxPath];
        uint32_t found;
        while ((found = FileIterateNext(iterator, nullptr, path, sizeof path, nullptr, nullptr,
                                        nullptr, 0)) &
               kIterateYielded) {
            if (found & kIterateDirectory) continue;
            const char* queued[] = {open->name, path, nullptr};
            position = control->QueueCommand(position, open, queued);
        }
    }
    DestroyFileIterate(iterator);
}

void DoQueryOpenFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->QueryOpenFile();
}

namespace {

bool SaveDocument(VIEW* view, SOURCE* source, const char* newName) {
    if (!source->Save(view, newName && *newName ? newName : nullptr)) return false;
    view->ShowNotification("file saved");
    return true;
}

} // namespace

void DoSaveFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs args) {
    Document document(control->view);
    if (!document.source) return;
    SaveDocument(control->view, document.source, Arg(args, 1));
}

namespace {

// Asks for a name until one is chosen that is new or may be overwritten; then saves.
void QuerySaveAs(_COMMANDCONTROL* control, SOURCE* source) {
    VIEW* view = control->view;
    char name[kMaxPath];
    CopyText(name, sizeof name, source->FileName());
    for (;;) {
        bool again = false;
        if (view->QuerySaveAsFile(name, sizeof name) != 2) {
            Cancel();
        } else if (FileExists(name, nullptr)) {
            char question[kMaxPath + 64];
            snprintf(question, sizeof question, "\"%s\" already exists.\nOverwrite existing file?",
                     name);
            int32_t answer = view->AskQuestion("File Already Exists", question, kDefaultNo);
            if (answer == kAnswerNo) {
                name[0] = 0;
                again = true;
            } else if (answer != kAnswerYes) {
                Cancel();
            }
        }
        control->ResetQueue();
        if (!again || IsCancelled()) break;
    }
    if (!IsCancelled()) SaveDocument(view, source, name);
}

void QuerySave(_COMMANDCONTROL* control, SOURCE* source) {
    const char* name = source->FileName();
    if (!name || !*name)
        QuerySaveAs(control, source);
    else
        SaveDocument(control->view, source, nullptr);
}

} // namespace

void DoQuerySaveFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    Document document(control->view);
    if (document.source) QuerySave(control, document.source);
}

void DoQuerySaveAsFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    Document document(control->view);
    if (document.source) QuerySaveAs(control, document.source);
}

namespace {

// Closes the current document unless it has unsaved changes; answers whether it was closed.
bool CloseCurrent(VIEW* view) {
    Document document(view);
    if (!document.source) return true;
    if (document.IsModified()) {
        const char* name = document.FileName();
        ReportError(*name ? name : kUnnamed, "File has not been saved.");
        return false;
    }
    view->CloseSource();
    return true;
}

} // namespace

void DoCloseFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    ViewHold hold(control->view);
    CloseCurrent(control->view);
    CloseViewWhenEmpty(control->view);
}

void DoDiscardFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    ViewHold hold(control->view);
    if (ViewHasDocument(control->view)) control->view->CloseSource();
    CloseViewWhenEmpty(control->view);
}

void DoQuerySaveAndCloseFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    ViewHold hold(control->view);
    {
        Document document(control->view);
        if (document.source) QuerySave(control, document.source);
    }
    if (IsCancelled()) return;
    CloseCurrent(control->view);
    CloseViewWhenEmpty(control->view);
}

namespace {

// Asks about the current document when it has unsaved changes (save, discard or cancel) and
// closes it as answered; closes it at once when it has none.
void QueryCloseCurrent(_COMMANDCONTROL* control, bool quoteUnnamed) {
    VIEW* view = control->view;
    bool modified;
    char question[kMaxPath + 64];
    {
        Document document(view);
        if (!document.source) return;
        modified = document.IsModified();
        const char* name = document.FileName();
        if (*name || quoteUnnamed)
            snprintf(question, sizeof question, "Save contents of \"%s\" before exit?",
                     *name ? name : kUnnamed);
        else
            snprintf(question, sizeof question, "Save contents of %s before exit?", kUnnamed);
    }
    if (!modified) {
        CloseCurrent(view);
        return;
    }
    int32_t answer = view->AskQuestion("Save Changes?", question, kDefaultYes);
    if (answer == kAnswerYes) {
        {
            Document document(view);
            if (document.source) QuerySave(control, document.source);
        }
        if (!IsCancelled()) CloseCurrent(view);
    } else if (answer == kAnswerNo) {
        view->CloseSource();
    } else {
        Cancel();
    }
    control->ResetQueue();
}

} // namespace

void DoQueryCloseFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    ViewHold hold(control->view);
    QueryCloseCurrent(control, false);
    CloseViewWhenEmpty(control->view);
}

void DoQueryClose(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    VIEW* view = control->view;
    ViewHold hold(view);
    // The document asked about last keeps a reference, so that it is recognised (and not
    // mistaken for a new one at the same address) when it comes back unclosed.
    SOURCE* previous = nullptr;
    for (;;) {
        SOURCE* current = static_cast<SOURCE*>(view->QueryInterface("SOURCE"));
        if (!current) break;
        if (current == previous || IsCancelled()) {
            current->Release();
            break;
        }
        if (previous) previous->Release();
        previous = current;
        QueryCloseCurrent(control, true);
    }
    if (previous) previous->Release();
    CloseViewWhenEmpty(view);
}

void DoNextFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->SelectNextSource();
}

void DoPreviousFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    control->view->SelectPreviousSource();
}

void DoSelectFile(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs args) {
    const char* name = Arg(args, 1);
    control->view->SelectSourceByName(name ? name : "");
}

void DoOpenUserConfig(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    CONFIG_SWITCH* config = control->view->GetConfig();
    if (!config) return;
    CONFIG_FILE* layer = config->GetWritableLayer();
    const char* name = layer ? layer->GetFileName() : nullptr;
    OpenTextFile(control->view, name ? name : "");
}

void DoOpenDefaultConfig(_COMMANDCONTROL* control, TEXTSTREAM*, CommandArgs) {
    CONFIG_SWITCH* config = control->view->GetConfig();
    if (!config) return;
    const char* name = config->GetDefaultConfigPath();
    OpenTextFile(control->view, name ? name : "");
}

} // namespace varn::handlers
