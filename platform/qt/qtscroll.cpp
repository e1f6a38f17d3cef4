// Scroll bars of the Qt layer: the bar widget that repaints only when its picture changes, the
// bar's actions and thumb drags as kMsgHScroll/kMsgVScroll, and the editor's 64-bit ranges
// scaled onto the bar's int range. The frame of qtwindow.cpp makes the bars.
#include <QStyle>
#include <QStyleOptionSlider>

#include "platform/qt/qtstate.h"
#include "platform/scrollrange.h"

namespace varn::ui::qt {

namespace {

void ScrollAction(Window window, int bar, int action);
void BarValueChanged(Window window, int which, int value);
void ApplyScroll(ScrollRec& s);

// The end of a thumb move: the bar shows the editor's position again and the editor hears
// kScrollEnd.
void EndTrack(WindowRec* rec, int which) {
    ScrollRec& s = rec->bars[which];
    s.tracking = false;
    s.trackPos = s.pos;
    ApplyScroll(s);
    CallProcedure(rec, which == kBarVertical ? kMsgVScroll : kMsgHScroll, kScrollEnd, 0);
}

// A scroll bar that repaints only when its picture changes. A change of position or range too
// small to move the thumb by a pixel (a row of millions of cells growing by one) leaves its
// pixels as they are, instead of costing a paint of the whole bar for every typed key.
class ScrollBarWidget final : public QScrollBar {
  public:
    ScrollBarWidget(Qt::Orientation orientation, QWidget* parent)
        : QScrollBar(orientation, parent) {}

  protected:
    void sliderChange(SliderChange change) override {
        if (change == SliderOrientationChange || !painted_) {
            QScrollBar::sliderChange(change);
            return;
        }
        const BarLook look = Look();
        if (look == paintedLook_) return;
        // Only the thumb moved: the groove it left and the groove it covers now are all that
        // changed (with a margin for the thumb's outline).
        if (look.atStart == paintedLook_.atStart && look.atEnd == paintedLook_.atEnd &&
            !look.thumb.isEmpty() && !paintedLook_.thumb.isEmpty()) {
            update(look.thumb.united(paintedLook_.thumb).adjusted(-3, -3, 3, 3));
            return;
        }
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* event) override {
        paintedLook_ = Look();
        painted_ = true;
        QScrollBar::paintEvent(event);
    }

  private:
    // What the picture depends on that the slider's values change: where the thumb is, and
    // whether the arrows at the ends can still move it.
    struct BarLook {
        QRect thumb;
        bool atStart = false, atEnd = false;
        bool operator==(const BarLook&) const = default;
    };
    BarLook Look() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        BarLook look;
        look.thumb = style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                             QStyle::SC_ScrollBarSlider, this);
        look.atStart = sliderPosition() <= minimum();
        look.atEnd = sliderPosition() >= maximum();
        return look;
    }

    bool painted_ = false;
    BarLook paintedLook_;
};

int64_t FromBarUnits(const ScrollRec& s, int value) {
    return s.min + (int64_t(value) << s.shift);
}

// A scroll bar action: the bar itself never moves (the editor sets the position), except the
// thumb during a drag.
void ScrollAction(Window window, int which, int action) {
    WindowRec* rec = FindWindow(window);
    if (!rec) return;
    ScrollRec& s = rec->bars[which];
    uint32_t code = kScrollEnd;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        code = kScrollLineUp;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        code = kScrollLineDown;
        break;
    case QAbstractSlider::SliderPageStepSub:
        code = kScrollPageUp;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        code = kScrollPageDown;
        break;
    case QAbstractSlider::SliderToMinimum:
        code = kScrollTop;
        break;
    case QAbstractSlider::SliderToMaximum:
        code = kScrollBottom;
        break;
    case QAbstractSlider::SliderMove:
        code = kScrollThumbTrack;
        break;
    default:
        return;
    }
    const uint32_t message = which == kBarVertical ? kMsgVScroll : kMsgHScroll;
    if (code != kScrollThumbTrack) {
        s.bar->setSliderPosition(s.bar->value());
        CallProcedure(rec, message, code, 0);
        return;
    }
    s.tracking = true;
    s.trackPos = FromBarUnits(s, s.bar->sliderPosition());
    CallProcedure(rec, message, code, 0);
    // A move with no drag behind it (the wheel over the bar) is over at once: nothing would
    // end it later, and while a track lasts the bar keeps its thumb where the track put it
    // instead of following the editor's positions.
    if (!s.tracking || s.bar->isSliderDown()) return;
    EndTrack(rec, which);
}

// The bar moved itself without an action (the bar's own context menu sets its value): the
// editor hears of it as a finished thumb move, so the text follows the thumb.
void BarValueChanged(Window window, int which, int value) {
    WindowRec* rec = FindWindow(window);
    if (!rec) return;
    ScrollRec& s = rec->bars[which];
    if (s.tracking || s.bar->isSliderDown()) return;
    s.tracking = true;
    s.trackPos = FromBarUnits(s, value);
    CallProcedure(rec, which == kBarVertical ? kMsgVScroll : kMsgHScroll, kScrollThumbTrack, 0);
    EndTrack(rec, which);
}

void ApplyScroll(ScrollRec& s) {
    if (!s.bar) return;
    // Positions run from min to max - page + 1; the bar counts them in units of 2^shift.
    uint64_t last = LastScrollOffset(s.min, s.max, s.page);
    int shift = 0;
    while ((last >> shift) > uint64_t(0x3FFFFFFF) || (s.page >> shift) > uint64_t(0x3FFFFFFF))
        ++shift;
    s.shift = shift;
    QSignalBlocker block(s.bar);
    s.bar->setRange(0, int(last >> shift));
    int page = int(s.page >> shift);
    s.bar->setPageStep(page > 0 ? page : 1);
    s.bar->setSingleStep(1);
    if (!s.tracking) s.bar->setValue(int(uint64_t(s.pos - s.min) >> shift));
    // A bar with nothing to scroll is hidden, and the client area takes its room, as the
    // editor expects of a bar whose range it emptied.
    const bool shown = last > 0;
    if (s.bar->isHidden() == shown) s.bar->setVisible(shown);
}

} // namespace

QScrollBar* MakeScrollBar(QWidget* parent, Window window, int which) {
    auto* bar = new ScrollBarWidget(which == kBarVertical ? Qt::Vertical : Qt::Horizontal, parent);
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setRange(0, 0);
    bar->hide(); // until a range gives it something to scroll
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar,
                     [window, which](int action) { ScrollAction(window, which, action); });
    QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [window, which]() {
        if (WindowRec* rec = FindWindow(window)) EndTrack(rec, which);
    });
    // The layer's own changes are made with the bar's signals blocked, so this hears only the
    // moves the bar makes by itself.
    QObject::connect(bar, &QAbstractSlider::valueChanged, bar,
                     [window, which](int value) { BarValueChanged(window, which, value); });
    return bar;
}

} // namespace varn::ui::qt

namespace varn::ui {

using namespace qt;

int64_t SetScrollInfo(Window window, int32_t bar, const ScrollInfo& info, bool redraw) {
    WindowRec* rec = FindWindow(window);
    if (!rec || (bar != kBarHorizontal && bar != kBarVertical)) return 0;
    ScrollRec& s = rec->bars[bar];
    if (info.mask & kScrollInfoRange) {
        s.min = info.min;
        s.max = info.max < info.min ? info.min : info.max;
    }
    if (info.mask & kScrollInfoPage) s.page = info.page;
    if (info.mask & kScrollInfoPos) s.pos = info.pos;
    s.pos = ClampScrollPosition(s.min, s.max, s.page, s.pos);
    if (!s.tracking) s.trackPos = s.pos;
    ApplyScroll(s);
    (void)redraw;
    return s.pos;
}

bool GetScrollInfo(Window window, int32_t bar, ScrollInfo* info) {
    WindowRec* rec = FindWindow(window);
    if (!rec || !info || (bar != kBarHorizontal && bar != kBarVertical)) return false;
    const ScrollRec& s = rec->bars[bar];
    info->min = s.min;
    info->max = s.max;
    info->page = s.page;
    info->pos = s.pos;
    info->trackPos = s.tracking ? s.trackPos : s.pos;
    return true;
}

} // namespace varn::ui
