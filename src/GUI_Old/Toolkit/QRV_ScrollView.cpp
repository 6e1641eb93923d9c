/*
 * Each scroller setter stores its flag and then runs applyScrollers(), which works out the scroll
 * bar policies from the three flags and the current document. The setters can therefore be called
 * in any order, before or after setDocumentView().
 */
#include "GUI_Old/Toolkit/QRV_ScrollView.h"

namespace {
Qt::ScrollBarPolicy policy(bool has, bool autohides) {
    // Having no scroller outweighs autohiding: has = false with autohides = true still gives
    // ScrollBarAlwaysOff.
    if (!has) return Qt::ScrollBarAlwaysOff;
    return autohides ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn;
}
} // namespace

QRV_ScrollView::QRV_ScrollView(QWidget* parent) : QScrollArea(parent) {
    setBorderType(NoBorder);
    applyScrollers();
}

QRV_ScrollView::~QRV_ScrollView() = default;

void QRV_ScrollView::setBorderType(BorderType type) {
    m_border = type;
    switch (type) {
    case NoBorder:
        setFrameStyle(QFrame::NoFrame);
        break;
    case LineBorder:
        setFrameStyle(QFrame::Box | QFrame::Plain);
        break;
    case BezelBorder:
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        break;
    case GrooveBorder:
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        break;
    }
}

void QRV_ScrollView::setHasVerticalScroller(bool has) {
    m_vertical = has;
    applyScrollers();
}

void QRV_ScrollView::setHasHorizontalScroller(bool has) {
    m_horizontal = has;
    applyScrollers();
}

void QRV_ScrollView::setAutohidesScrollers(bool autohides) {
    m_autohides = autohides;
    applyScrollers();
}

void QRV_ScrollView::setDocumentView(QWidget* view) {
    // takeWidget() hands the ownership back, so the old document has to be deleted here. With
    // nullptr the work ends after this and the view stays empty.
    if (QWidget* old = takeWidget()) delete old;
    if (!view) return;
    // A resizable widget is stretched to the viewport; any other document keeps the size it came
    // with.
    setWidgetResizable(qobject_cast<QAbstractScrollArea*>(view) != nullptr);
    setWidget(view);
    // A widget added to a scroll area that is already visible stays hidden until it is shown
    // explicitly.
    view->show();
    // The stored flags have not reached the new document yet.
    applyScrollers();
}

void QRV_ScrollView::applyScrollers() {
    // A document that scrolls itself shows the scrollers; the scroll view around it never needs its own.
    if (auto* scrolling = qobject_cast<QAbstractScrollArea*>(widget())) {
        scrolling->setVerticalScrollBarPolicy(policy(m_vertical, m_autohides));
        scrolling->setHorizontalScrollBarPolicy(policy(m_horizontal, m_autohides));
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return;
    }
    setVerticalScrollBarPolicy(policy(m_vertical, m_autohides));
    setHorizontalScrollBarPolicy(policy(m_horizontal, m_autohides));
}
