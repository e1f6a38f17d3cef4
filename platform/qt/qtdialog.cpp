// Dialogs of the Qt layer: modeless dialogs built from the program's templates (controls by
// id, the default button, Enter and Esc, digits-only fields, custom child windows), message
// boxes run as nested loops with the lock given up, and the system Open, Save As and Font
// dialogs run without a loop of their own, reporting through callbacks.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QShortcutEvent>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/qt/qtstate.h"
#include "platform/resources.h"

namespace varn::ui::qt {

namespace {

// Whether the widget is a field the user types into.
bool IsTextField(const QObject* widget) {
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return !edit->isReadOnly();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) return !edit->isReadOnly();
    return false;
}

// Whether the dialog has such a field.
bool HasTextField(const QWidget* dialog) {
    for (const QWidget* child : dialog->findChildren<QWidget*>())
        if (IsTextField(child)) return true;
    return false;
}

class DialogWidget : public QDialog {
  public:
    DialogWidget(QWidget* parent, Window window, Qt::WindowFlags flags)
        : QDialog(parent, flags), window_(window) {}

    // Whether the dialog has a field the user types into, known once its controls are made.
    bool hasTextField = false;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        WindowRec* rec = FindWindow(window_);
        if (!rec) return;
        int key = event->key();
        if (key == Qt::Key_Escape) {
            CallProcedure(rec, kMsgCommand, WParam(kIdCancel), 0);
            return;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter presses the focused push button, else the default one (or OK).
            if (auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget())) {
                if (button->window() == this) {
                    button->click();
                    return;
                }
            }
            int32_t id = rec->defaultButton ? rec->defaultButton : kIdOk;
            CallProcedure(rec, kMsgCommand, WParam(uint32_t(id)), 0);
            return;
        }
        if (QAbstractButton* button = MnemonicButton(event)) {
            button->click();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    // In a question box (no field to type into) a letter typed without Ctrl or Alt presses the
    // button whose mnemonic it is ("n" answers No), as Alt with the letter does. In a dialog
    // with a text field a letter is only ever text: typed while the focus is elsewhere (on a
    // check box just ticked) it must not press buttons such as Replace All.
    QAbstractButton* MnemonicButton(const QKeyEvent* event) const {
        if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return nullptr;
        const QString typed = event->text();
        if (typed.size() != 1 || !typed[0].isLetterOrNumber()) return nullptr;
        if (hasTextField) return nullptr;
        const QString mark = QLatin1Char('&') + typed.toLower();
        for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
            if (button->isVisible() && button->isEnabled() &&
                button->text().toLower().contains(mark))
                return button;
        }
        return nullptr;
    }
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (WindowRec* rec = FindWindow(window_)) CallProcedure(rec, kMsgClose, 0, 0);
    }
    void moveEvent(QMoveEvent*) override {
        if (WindowRec* rec = FindWindow(window_))
            CallProcedure(rec, kMsgMove, 0, MakeLParam(x(), y()));
    }
    void resizeEvent(QResizeEvent*) override {
        if (WindowRec* rec = FindWindow(window_))
            CallProcedure(rec, kMsgSize, kSizeRestored, MakeLParam(width(), height()));
    }

  private:
    Window window_;
};

// The keys of a dialog with text fields that Qt would get wrong for it. A check box toggled
// by its mnemonic (Alt+letter) leaves the focus in the field the user types into (the one that
// had it last) instead of taking it: the next letters would land on the box. And Alt with a
// letter that no control uses is no text: the field would otherwise insert the letter.
class DialogFieldKeys : public QObject {
  public:
    explicit DialogFieldKeys(QObject* parent) : QObject(parent) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (IsTextField(watched)) lastField_ = static_cast<QWidget*>(watched);
            return false;
        case QEvent::Shortcut: {
            auto* box = qobject_cast<QCheckBox*>(watched);
            auto* shortcut = static_cast<QShortcutEvent*>(event);
            if (!box || shortcut->isAmbiguous() || !box->isEnabled()) return false;
            box->click();
            if (lastField_ && !IsTextField(QApplication::focusWidget()))
                lastField_->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            const Qt::KeyboardModifiers mods = key->modifiers();
            return (mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) &&
                   !key->text().isEmpty() && key->text()[0].isPrint();
        }
        default:
            return false;
        }
    }

  private:
    QPointer<QWidget> lastField_;
};

// Returns the first control with the id, in template order, so a repeated id reaches only the
// earliest one. The pointer goes into the record's own list and must not be kept across anything
// that changes that list or destroys the dialog.
ControlRec* FindControl(Window dialog, int32_t id) {
    WindowRec* rec = FindWindow(dialog);
    if (!rec) return nullptr;
    for (ControlRec& c : rec->controls)
        if (c.id == id) return &c;
    return nullptr;
}

// Gives a control a window handle of its own, for GetDlgItem.
Window ControlWindow(WindowRec* dialog, QWidget* widget) {
    auto* rec = new (std::nothrow) WindowRec;
    if (!rec) return Window::None;
    rec->handle = NewWindowHandle();
    rec->top = widget;
    // This link is what lets IsDialogMessage accept messages addressed to a control of the dialog.
    rec->parent = dialog->handle;
    AddWindowRecord(rec);
    return rec->handle;
}

// Turns "a\r\nb" into "a\nb"; a lone "\r" or "\n" stays as it is. GetDlgItemText does not convert
// back, so text set with "\r\n" in a multi-line field is read with "\n".
QString PlainLines(const QString& text) {
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

} // namespace

} // namespace varn::ui::qt

namespace varn::ui {

using namespace qt;

} // namespace varn::ui

namespace varn::ui::qt {

namespace {

// Dialog units: a quarter of the average character width, an eighth of the line height.
// The average is taken over the letters, as the templates' sizes assume: a face's own
// average (over all its glyphs) can be narrower than its letters, and labels were cut.
struct DialogUnits {
    explicit DialogUnits(const QFont& font) {
        QFontMetrics fm(font);
        const int letters = fm.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        bx = std::max(1, (letters / 26 + 1) / 2);
        by = std::max(1, fm.height());
    }
    int px(int du) const { return du * bx / 4; }
    int py(int du) const { return du * by / 8; }
    int bx, by;
};

// The empty dialog window of template t, owned by ownerWidget (none for a top-level one).
DialogWidget* NewDialogWidget(const DialogTemplate* t, QWidget* ownerWidget, Window handle) {
    Qt::WindowFlags flags;
    if (t->style & kDialogToolWindow)
        flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
    else
        flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
    auto* dialog = new (std::nothrow) DialogWidget(ownerWidget, handle, flags);
    if (!dialog) return nullptr;
    dialog->setModal(false);
    dialog->setSizeGripEnabled(false);
    if (t->style & kDialogToolWindow) dialog->setAttribute(Qt::WA_ShowWithoutActivating);
    dialog->setWindowTitle(FromText(t->caption));
    return dialog;
}

// A click on a button or check box reaches the dialog procedure as the control's command.
void SendsCommand(QAbstractButton* button, Window handle, int32_t id) {
    QObject::connect(button, &QAbstractButton::clicked, button, [handle, id]() {
        if (WindowRec* r = FindWindow(handle))
            CallProcedure(r, kMsgCommand, WParam(uint32_t(id)), 0);
    });
}

// The widget of control c inside dialog (rec); a custom control is a child window of its
// class, whose handle goes to *child.
QWidget* MakeControlWidget(const DialogControl& c, const QRect& geometry, WindowRec* rec,
                           QWidget* dialog, Window* child) {
    const Window handle = rec->handle;
    const int32_t id = c.id;
    switch (c.kind) {
    case ControlKind::Label: {
        auto* label = new QLabel(FromText(c.text), dialog);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(c.height > 10);
        label->setAlignment((c.flags & kControlCentered) ? Qt::AlignCenter
                                                         : Qt::AlignLeft | Qt::AlignTop);
        if (c.flags & kControlBorder) label->setFrameStyle(QFrame::Box | QFrame::Plain);
        return label;
    }
    case ControlKind::PushButton:
    case ControlKind::DefaultButton: {
        auto* button = new QPushButton(FromText(c.text), dialog);
        button->setAutoDefault(false);
        if (c.kind == ControlKind::DefaultButton && rec->defaultButton == 0) {
            rec->defaultButton = id;
            button->setDefault(true);
        }
        SendsCommand(button, handle, id);
        return button;
    }
    case ControlKind::CheckBox: {
        auto* box = new QCheckBox(FromText(c.text), dialog);
        SendsCommand(box, handle, id);
        return box;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(FromText(c.text), dialog);
        edit->setFrame((c.flags & kControlBorder) != 0);
        edit->setReadOnly((c.flags & kControlReadOnly) != 0);
        if (c.flags & kControlDigitsOnly)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        return edit;
    }
    case ControlKind::MultiLineEdit: {
        auto* edit = new QPlainTextEdit(PlainLines(FromText(c.text)), dialog);
        edit->setReadOnly((c.flags & kControlReadOnly) != 0);
        edit->setVerticalScrollBarPolicy((c.flags & kControlVScroll) ? Qt::ScrollBarAsNeeded
                                                                     : Qt::ScrollBarAlwaysOff);
        if (!(c.flags & kControlBorder)) edit->setFrameStyle(QFrame::NoFrame);
        edit->setTabChangesFocus(true);
        return edit;
    }
    case ControlKind::Custom: {
        WindowDescription desc;
        desc.className = c.className;
        desc.style = kStyleChild | kStyleVisible;
        desc.x = geometry.x();
        desc.y = geometry.y();
        desc.width = geometry.width();
        desc.height = geometry.height();
        desc.parent = handle;
        *child = CreateWindow(desc);
        QWidget* widget = nullptr;
        if (WindowRec* cr = FindWindow(*child)) widget = cr->client;
        if (!widget) widget = new QWidget(dialog); // no such class: an empty area
        return widget;
    }
    }
    return nullptr;
}

// A label names the field after it: its letter moves the focus there.
void LinkLabelsToFields(WindowRec* rec) {
    for (size_t i = 0; i + 1 < rec->controls.size(); ++i) {
        auto* label = qobject_cast<QLabel*>(rec->controls[i].widget.data());
        QWidget* next = rec->controls[i + 1].widget;
        if (label && (qobject_cast<QLineEdit*>(next) || qobject_cast<QPlainTextEdit*>(next))) {
            label->setTextFormat(Qt::AutoText);
            label->setBuddy(next);
        }
    }
}

} // namespace

bool BuildDialog(WindowRec* rec, Window owner) {
    const DialogTemplate* t = rec->dialogTemplate;
    WindowRec* ownerRec = FindWindow(owner);
    QWidget* ownerWidget = ownerRec ? ScreenWidget(ownerRec) : nullptr;
    if (ownerWidget) ownerWidget = ownerWidget->window();
    DialogWidget* dialog = NewDialogWidget(t, ownerWidget, rec->handle);
    if (!dialog) return false;
    rec->top = dialog;
    const DialogUnits units(dialog->font());
    dialog->setFixedSize(units.px(t->width), units.py(t->height));
    for (size_t i = 0; i < t->controlCount; ++i) {
        const DialogControl& c = t->controls[i];
        QRect geometry(units.px(c.x), units.py(c.y), units.px(c.width), units.py(c.height));
        Window child = Window::None;
        QWidget* widget = MakeControlWidget(c, geometry, rec, dialog, &child);
        widget->setGeometry(geometry);
        ControlRec control;
        control.id = c.id;
        control.kind = c.kind;
        control.widget = widget;
        control.child = child;
        if (child == Window::None) control.child = ControlWindow(rec, widget);
        rec->controls.push_back(control);
    }
    LinkLabelsToFields(rec);
    dialog->hasTextField = HasTextField(dialog);
    if (dialog->hasTextField) {
        auto* keys = new (std::nothrow) DialogFieldKeys(dialog);
        if (keys) {
            for (ControlRec& c : rec->controls) {
                QWidget* w = c.widget;
                if (qobject_cast<QCheckBox*>(w) || qobject_cast<QLineEdit*>(w) ||
                    qobject_cast<QPlainTextEdit*>(w))
                    w->installEventFilter(keys);
            }
        }
    }
    // Centred on the owner, or on the screen.
    QRect area = ownerWidget ? ownerWidget->frameGeometry()
                             : (QGuiApplication::primaryScreen()
                                    ? QGuiApplication::primaryScreen()->availableGeometry()
                                    : QRect(0, 0, 800, 600));
    dialog->move(area.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
    return true;
}

} // namespace varn::ui::qt

namespace varn::ui {

Window CreateDialog(Window owner, uint32_t templateId, DialogProc procedure, void* param) {
    if (!HasDisplay() || !procedure) return Window::None;
    const DialogTemplate* t = FindDialogTemplate(templateId);
    if (!t) return Window::None;
    auto* rec = new (std::nothrow) WindowRec;
    if (!rec) return Window::None;
    rec->handle = NewWindowHandle();
    rec->dialogProc = procedure;
    rec->parent = owner;
    rec->dialogTemplate = t;
    AddWindowRecord(rec);
    if (!BuildDialog(rec, owner)) {
        DestroyWindow(rec->handle);
        return Window::None;
    }
    Window handle = rec->handle;
    CallProcedure(rec, kMsgInitDialog, 0, LParam(param));
    return FindWindow(handle) ? handle : Window::None;
}

// True means the message has already been dispatched here, so the caller must not dispatch it
// again. It covers the dialog and its direct children; a window nested deeper gives false. Enter,
// Esc and mnemonics are not handled here but in DialogWidget::keyPressEvent.
bool IsDialogMessage(Window dialog, const Message& message) {
    WindowRec* target = FindWindow(message.window);
    if (!target) return false;
    if (message.window != dialog && target->parent != dialog) return false;
    DispatchMessage(message);
    return true;
}

Window GetDlgItem(Window dialog, int32_t id) {
    ControlRec* c = FindControl(dialog, id);
    return c ? c->child : Window::None;
}

// The widget's type decides where the text goes. A widget that is none of the text kinds, such as
// a custom area, keeps it as its window title, where GetDlgItemText looks for it in the same way.
bool SetDlgItemText(Window dialog, int32_t id, const char* text) {
    ControlRec* c = FindControl(dialog, id);
    if (!c || !c->widget) return false;
    QString s = FromText(text);
    QWidget* w = c->widget;
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(s);
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(s);
    else if (auto* multi = qobject_cast<QPlainTextEdit*>(w))
        multi->setPlainText(PlainLines(s));
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(s);
    else
        w->setWindowTitle(s);
    return true;
}

bool FitDialogToText(Window dialog, int32_t id) {
    WindowRec* rec = FindWindow(dialog);
    ControlRec* c = FindControl(dialog, id);
    auto* edit = c ? qobject_cast<QPlainTextEdit*>(c->widget.data()) : nullptr;
    if (!rec || !rec->top || !edit) return false;
    QWidget* top = rec->top;
    // Measured in the font the text will be shown in, which the style sets when it polishes.
    top->ensurePolished();
    edit->ensurePolished();
    const QFontMetrics fm(edit->font());
    const QStringList lines = edit->toPlainText().split(QLatin1Char('\n'));
    int longest = 0;
    for (const QString& line : lines)
        longest = std::max(longest, fm.horizontalAdvance(line));
    // The text's own margins, the frame and the cursor's width around the lines; half a line
    // more than the lines, as the edit scrolls as soon as its last line touches the bottom.
    const int around = 2 * (edit->frameWidth() + int(edit->document()->documentMargin())) + 4;
    // Room for the scroll bar too: the edit decides on it before it knows the lines fit, and
    // lines wrapped beside it would need it for good.
    const int wantWidth =
        longest + around + fm.averageCharWidth() + edit->verticalScrollBar()->sizeHint().width();
    const int wantHeight = int(lines.size()) * fm.lineSpacing() + fm.lineSpacing() / 2 + around;
    int dw = std::max(0, wantWidth - edit->width());
    int dh = std::max(0, wantHeight - edit->height());
    // The frame the desktop draws around the dialog stays on the screen too.
    QScreen* screen = top->screen() ? top->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        const int frameWidth = std::max(0, top->frameGeometry().width() - top->width());
        const int frameHeight = std::max(0, top->frameGeometry().height() - top->height());
        const int decor = 48; // a title bar not yet known before the first show
        dw = std::min(dw, std::max(0, area.width() - frameWidth - top->width()));
        dh =
            std::min(dh, std::max(0, area.height() - std::max(frameHeight, decor) - top->height()));
    }
    if (dw == 0 && dh == 0) return true;
    const QRect text = edit->geometry();
    for (const ControlRec& other : rec->controls) {
        QWidget* w = other.widget;
        if (!w || w == edit) continue;
        QPoint p = w->pos();
        if (p.y() >= text.bottom()) p.ry() += dh;
        p.rx() += p.x() >= text.right() ? dw : dw / 2;
        w->move(p);
    }
    edit->resize(text.width() + dw, text.height() + dh);
    const QPoint centre = top->geometry().center();
    top->setFixedSize(top->width() + dw, top->height() + dh);
    top->move(centre - QPoint(top->width() / 2, top->height() / 2));
    return true;
}

// A missing control is read as empty text, so the result cannot tell it from an empty field.
size_t GetDlgItemText(Window dialog, int32_t id, char* buffer, size_t size) {
    ControlRec* c = FindControl(dialog, id);
    QString s;
    if (c && c->widget) {
        QWidget* w = c->widget;
        if (auto* label = qobject_cast<QLabel*>(w))
            s = label->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            s = edit->text();
        else if (auto* multi = qobject_cast<QPlainTextEdit*>(w))
            s = multi->toPlainText();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            s = button->text();
        else
            s = w->windowTitle();
    }
    size_t whole = CopyText(s, buffer, size);
    // With a buffer the result is the length in bytes of what was stored there, which may be a cut
    // text. With a null buffer or size 0 it is the count CopyText gives.
    return buffer && size ? std::strlen(buffer) : whole;
}

bool CheckDlgButton(Window dialog, int32_t id, bool checked) {
    ControlRec* c = FindControl(dialog, id);
    auto* box = c ? qobject_cast<QAbstractButton*>(c->widget.data()) : nullptr;
    // Ordinary push buttons are QAbstractButtons too but are not checkable, so they are refused
    // here instead of silently ignoring the change.
    if (!box || !box->isCheckable()) return false;
    box->setChecked(checked);
    return true;
}

// False covers both an unchecked box and an id that is missing or belongs to another kind of
// control.
bool IsDlgButtonChecked(Window dialog, int32_t id) {
    ControlRec* c = FindControl(dialog, id);
    auto* box = c ? qobject_cast<QAbstractButton*>(c->widget.data()) : nullptr;
    return box && box->isChecked();
}

bool SetDefaultButton(Window dialog, int32_t id) {
    WindowRec* rec = FindWindow(dialog);
    if (!rec) return false;
    // Zero is a valid request meaning "no default button": it is stored as such, and Enter then
    // falls back to kIdOk in keyPressEvent.
    bool found = id == 0;
    for (ControlRec& c : rec->controls) {
        auto* button = qobject_cast<QPushButton*>(c.widget.data());
        if (!button) continue;
        button->setDefault(c.id == id);
        if (c.id == id) found = true;
    }
    if (found) rec->defaultButton = id;
    return found;
}

// True means that the control is a text field, even an empty one with nothing to select. The focus
// is not moved.
bool SelectDlgItemText(Window dialog, int32_t id) {
    ControlRec* c = FindControl(dialog, id);
    if (!c) return false;
    if (auto* edit = qobject_cast<QLineEdit*>(c->widget.data())) {
        edit->selectAll();
        return true;
    }
    if (auto* multi = qobject_cast<QPlainTextEdit*>(c->widget.data())) {
        multi->selectAll();
        return true;
    }
    return false;
}

// Returns 0 if there is no display, which is none of the button answers. In flags the low four
// bits choose the buttons and the next four the icon; an unknown button choice gives a lone OK, an
// unknown icon none.
int32_t MessageBox(Window owner, const char* text, const char* caption, uint32_t flags) {
    if (!HasDisplay()) return 0;
    QWidget* parent = ScreenWidget(FindWindow(owner));
    if (parent) parent = parent->window();
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (flags & 0xF0) {
    case kMbIconStop:
        icon = QMessageBox::Critical;
        break;
    case kMbIconQuestion:
        icon = QMessageBox::Question;
        break;
    case kMbIconWarning:
        icon = QMessageBox::Warning;
        break;
    case kMbIconInformation:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (flags & 0xF) {
    case kMbOkCancel:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case kMbYesNoCancel:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    case kMbYesNo:
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    default:
        break;
    }
    // The nested loop can run code that destroys the owner, and the box goes with it as its child.
    // QPointer then turns null and the deleteLater() below is skipped; for the same reason the box
    // is on the heap and not on the stack.
    QPointer<QMessageBox> box =
        new QMessageBox(icon, FromText(caption), FromText(text), buttons, parent);
    int answer;
    {
        // The braces limit the guard to exec(): the lock is given up for just as long as the loop
        // runs and is held again before the box and the answer are handled.
        BlockingGuard unlocked;
        answer = box->exec();
    }
    if (box) box->deleteLater();
    switch (answer) {
    case QMessageBox::Ok:
        return kIdOk;
    case QMessageBox::Cancel:
        return kIdCancel;
    case QMessageBox::Yes:
        return kIdYes;
    case QMessageBox::No:
        return kIdNo;
    default:
        // Reached when the box ended without one of its buttons. A plain OK box then counts as
        // confirmed and the others as cancelled, so a caller of a Yes/No box must be ready for
        // kIdCancel too.
        return (flags & 0xF) == kMbOk ? kIdOk : kIdCancel;
    }
}

} // namespace varn::ui

// ---- The system dialogs ----

namespace varn::ui::qt {

namespace {

// One open system dialog, of either kind: the request that made it sets fileDone or fontDone and
// leaves the other null. The entry lives in systemDialogs until the dialog finishes, and the
// finishing function takes a copy and erases it before calling back.
struct SystemDialogRec {
    // Turns null if the dialog is deleted early, for instance together with its parent widget.
    QPointer<QDialog> dialog;
    FileDialogDone fileDone = nullptr;
    FontDialogDone fontDone = nullptr;
    void* context = nullptr;
    FontDescription initial;
    QFont shownFont; // Font: what the dialog opened on
    // Set by CloseSystemDialog just before it rejects the dialog, and read by the finishing
    // functions, which then clean up without calling back.
    bool silent = false;
    QString pattern; // Open: the typed pattern that ended the dialog
};
std::map<uintptr_t, SystemDialogRec> systemDialogs;
// Raised by 4 before each use, so the first id is 0x14 and the next 0x18. File and font dialogs
// share the counter, so an id never means one of each.
uintptr_t nextSystemDialog = 0x10;

// Turns "Text\0*.txt;*.log\0\0" into "Text (*.txt *.log)", and joins several pairs with ";;" as
// QFileDialog expects. The final empty text is required, since it is what stops the loop. With no
// usable pair the filter is "All Files (*)".
QString FilterText(const char* filters) {
    if (!filters || !*filters) return QStringLiteral("All Files (*)");
    QStringList list;
    const char* p = filters;
    // Pairs of texts ended by an empty one; a description without patterns ends the list.
    while (*p) {
        QString description = FromText(p);
        p += std::strlen(p) + 1;
        if (!*p) break;
        QString patterns = FromText(p).replace(';', ' ');
        p += std::strlen(p) + 1;
        list << QStringLiteral("%1 (%2)").arg(description, patterns);
    }
    return list.isEmpty() ? QStringLiteral("All Files (*)") : list.join(QStringLiteral(";;"));
}

// Enter in an Open dialog's name field holding a wildcard pattern: the pattern is the answer.
class PatternEnter : public QObject {
  public:
    // The filter is a child of the edit field, which belongs to the dialog, so it is deleted along
    // with them and needs no cleanup of its own.
    PatternEnter(uintptr_t id, QFileDialog* dialog, QLineEdit* edit)
        : QObject(edit), id_(id), dialog_(dialog), edit_(edit) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    uintptr_t id_;
    QFileDialog* dialog_;
    QLineEdit* edit_;
};

// Returning true swallows the key, so the dialog never tries to open a file named like the
// pattern. Each false leaves the key to the dialog's normal handling.
bool PatternEnter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != edit_ || event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    const QString text = edit_->text().trimmed();
    // Several quoted names are the dialog's own business.
    if (text.isEmpty() || text.contains(u'"') || (!text.contains(u'*') && !text.contains(u'?')))
        return false;
    auto it = systemDialogs.find(id_);
    if (it == systemDialogs.end()) return false;
    it->second.pattern = dialog_->directory().absoluteFilePath(text);
    static_cast<QDialog*>(dialog_)->done(QDialog::Accepted); // QFileDialog hides done()
    return true;
}

// Runs from the dialog's finished() signal. The entry is copied and erased before any callback, so
// a callback may open or close system dialogs without disturbing this one, and a second finish
// finds nothing to do.
void FinishFileDialog(uintptr_t id, int result) {
    auto it = systemDialogs.find(id);
    if (it == systemDialogs.end()) return;
    SystemDialogRec rec = it->second;
    systemDialogs.erase(it);
    auto* dialog = qobject_cast<QFileDialog*>(rec.dialog.data());
    // Deletion is deferred because the dialog is still emitting its signal, and because
    // selectedFiles() is read from it below.
    if (dialog) dialog->deleteLater();
    if (rec.silent || !rec.fileDone) return;
    CallbackGuard guard;
    if (result == QDialog::Accepted && !rec.pattern.isEmpty()) {
        QByteArray name = rec.pattern.toUtf8();
        rec.fileDone(rec.context, SystemDialog(id), kDialogConfirmed, name.constData(), false);
        return;
    }
    if (result == QDialog::Accepted && dialog) {
        QStringList files = dialog->selectedFiles();
        if (!files.isEmpty()) {
            // One call per file, with the last argument true while more follow: three files give
            // true, true, false. The name is a temporary that lasts only for the call, so the
            // callback must copy what it wants to keep.
            for (qsizetype i = 0; i < files.size(); ++i) {
                QByteArray name = files[i].toUtf8();
                rec.fileDone(rec.context, SystemDialog(id), kDialogConfirmed, name.constData(),
                             i + 1 < files.size());
            }
            return;
        }
    }
    // An accepted dialog with no selected file also ends here, so the requester still gets an
    // answer.
    rec.fileDone(rec.context, SystemDialog(id), kDialogCancelled, "", false);
}

// Compares only what the user can choose in the dialog: family, whole point size, weight and
// slant. Other differences between the two fonts do not count as a new choice.
bool SameChoice(const QFont& a, const QFont& b) {
    return a.family().compare(b.family(), Qt::CaseInsensitive) == 0 &&
           a.pointSize() == b.pointSize() && a.weight() == b.weight() && a.style() == b.style();
}

// The family's upright style of the weight nearest to normal ("Book", "Regular", ...), so that
// the dialog does not open on a slanted or bold style of the face.
QString UprightStyle(const QString& family) {
    QString best;
    int bestDistance = 0;
    for (const QString& style : QFontDatabase::styles(family)) {
        // italic() answers false for an oblique style: ask for the style itself.
        if (QFontDatabase::font(family, style, 12).style() != QFont::StyleNormal) continue;
        const int distance = std::abs(QFontDatabase::weight(family, style) - int(QFont::Normal));
        // The strict comparison keeps the first of two equally near styles: weights 300 and 500
        // are both 100 away from 400, and the one listed earlier stays. If every style is slanted
        // the result is empty, and the caller then leaves the font's style alone.
        if (best.isEmpty() || distance < bestDistance) {
            best = style;
            bestDistance = distance;
        }
    }
    return best;
}

void FinishFontDialog(uintptr_t id, int result) {
    auto it = systemDialogs.find(id);
    if (it == systemDialogs.end()) return;
    SystemDialogRec rec = it->second;
    systemDialogs.erase(it);
    auto* dialog = qobject_cast<QFontDialog*>(rec.dialog.data());
    if (dialog) dialog->deleteLater();
    if (rec.silent || !rec.fontDone) return;
    // Starts from the description the dialog was opened with, so a cancelled dialog hands that
    // back unchanged.
    FontDescription desc = rec.initial;
    int outcome = kDialogCancelled;
    if (result == QDialog::Accepted && dialog) {
        QFont font = dialog->selectedFont();
        // The dialog shows whole points, near the cell's pixels but not the same: a font left
        // as it opened keeps the cell it had.
        if (!SameChoice(font, rec.shownFont)) {
            QFontMetrics metrics(font);
            desc.height = std::max(1, metrics.height());
            desc.width = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
            // Cleared first so that no bytes of a longer old name remain behind a shorter new one.
            std::memset(desc.face, 0, sizeof desc.face);
            CopyText(font.family(), desc.face, sizeof desc.face);
        }
        // Set even if the font was left as it opened; the dialog is restricted to monospaced
        // faces.
        desc.pitchAndFamily = kFixedPitch;
        outcome = kDialogConfirmed;
    }
    CallbackGuard guard;
    rec.fontDone(rec.context, SystemDialog(id), outcome, desc);
}

} // namespace

void ShutdownSystemDialogs() {
    // The ids are collected first because closing a dialog erases its entry, which would
    // invalidate an iterator over the map. The dialogs are closed silently, so no callback runs
    // during shutdown.
    std::vector<uintptr_t> ids;
    for (auto& [id, rec] : systemDialogs)
        ids.push_back(id);
    for (uintptr_t id : ids)
        CloseSystemDialog(SystemDialog(id), true);
}

} // namespace varn::ui::qt

namespace varn::ui {

// Returns as soon as the dialog is shown; the outcome comes later through done. The context must
// stay valid until then, or until the dialog is closed without callback. If None is returned, done
// is never called.
SystemDialog RequestFileDialog(const FileDialogRequest& request, FileDialogDone done,
                               void* context) {
    if (!HasDisplay() || !done) return SystemDialog::None;
    QWidget* parent = ScreenWidget(FindWindow(request.owner));
    if (parent) parent = parent->window();
    QString title = request.title
                        ? FromText(request.title)
                        : (request.save ? QStringLiteral("Save As") : QStringLiteral("Open"));
    auto* dialog = new (std::nothrow)
        QFileDialog(parent, title, FromText(request.initialFolder), FilterText(request.filters));
    if (!dialog) return SystemDialog::None;
    // Qt's own dialog is made of widgets, which the search for the name field below depends on; a
    // native one would have none to find.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setModal(false);
    if (request.save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
        if (request.initialName && *request.initialName)
            dialog->selectFile(FromText(request.initialName));
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles
                                             : QFileDialog::ExistingFile);
    }
    nextSystemDialog += 4;
    uintptr_t id = nextSystemDialog;
    SystemDialogRec rec;
    rec.dialog = dialog;
    rec.fileDone = done;
    rec.context = context;
    // Stored before the dialog is shown, so that the finished() handler and the pattern filter
    // find the entry by its id.
    systemDialogs[id] = rec;
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [id](int result) { FinishFileDialog(id, result); });
    if (!request.save && request.acceptPatterns) {
        // The name field is found by the object name Qt gives it. If the search fails, the dialog
        // still works, only without taking patterns as answers.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* filter = edit ? new (std::nothrow) PatternEnter(id, dialog, edit) : nullptr;
        if (filter) edit->installEventFilter(filter);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return SystemDialog(id);
}

SystemDialog RequestFontDialog(Window owner, const FontDescription& initial, FontDialogDone done,
                               void* context) {
    if (!HasDisplay() || !done) return SystemDialog::None;
    QWidget* parent = ScreenWidget(FindWindow(owner));
    if (parent) parent = parent->window();
    // Opens on the font the window draws in, at the pixel size it really uses.
    QFont font = FontForDescription(initial);
    // QFontInfo names the family really in use, which can differ from the requested one if that is
    // not installed; the styles must be looked up for the real face.
    const QString style = UprightStyle(QFontInfo(font).family());
    if (!style.isEmpty()) font.setStyleName(style);
    auto* dialog = new (std::nothrow) QFontDialog(parent);
    if (!dialog) return SystemDialog::None;
    dialog->setOption(QFontDialog::DontUseNativeDialog, true);
    dialog->setOption(QFontDialog::MonospacedFonts, true);
    // The face list is filled when a font is set: set it after the options that filter it.
    dialog->setCurrentFont(font);
    dialog->setModal(false);
    nextSystemDialog += 4;
    uintptr_t id = nextSystemDialog;
    SystemDialogRec rec;
    rec.dialog = dialog;
    rec.fontDone = done;
    rec.context = context;
    rec.initial = initial;
    // Read back from the dialog, not taken from font, because the dialog may have rounded the
    // size. FinishFontDialog compares its final choice with this, and comparing with font could
    // make an untouched dialog look like a change.
    rec.shownFont = dialog->currentFont();
    systemDialogs[id] = rec;
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [id](int result) { FinishFontDialog(id, result); });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return SystemDialog(id);
}

// False for a dialog that has finished or whose widget is gone, so a caller can use it to learn
// whether a new request is needed.
bool ActivateSystemDialog(SystemDialog dialog) {
    auto it = systemDialogs.find(uintptr_t(dialog));
    if (it == systemDialogs.end() || !it->second.dialog) return false;
    it->second.dialog->raise();
    it->second.dialog->activateWindow();
    return true;
}

void CloseSystemDialog(SystemDialog dialog, bool withoutCallback) {
    auto it = systemDialogs.find(uintptr_t(dialog));
    if (it == systemDialogs.end()) return;
    // Must come before reject(), which runs the finishing function at once; that function reads
    // this flag and erases the entry. Without the flag the requester is told kDialogCancelled.
    it->second.silent = withoutCallback;
    // A copy outside the map, because the entry it comes from disappears while reject() is still
    // running.
    QPointer<QDialog> d = it->second.dialog;
    if (d)
        d->reject(); // finished() reports (or not) and forgets the request
    else
        systemDialogs.erase(it);
}

} // namespace varn::ui
