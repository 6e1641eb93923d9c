/*
 * Holds a list of page widgets in one container and shows them one at a time, by number or by
 * pointer. Added pages are hidden and enlarge the container; switching goes through Display, which
 * hides the old page before it shows the new one. The list holds QPointers, so a page deleted
 * elsewhere leaves a null entry and the numbers of later pages do not shift.
 */
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"

#include "Core/QRV_Framework_Assert.h"
#include "GUI_Old/Builder/QRV_Geometry.h"

QRV_Framework_SwitchView::QRV_Framework_SwitchView(QWidget* parent) : QRV_Framework_SkinnedView(parent) {}

QRV_Framework_SwitchView::~QRV_Framework_SwitchView() = default;

void QRV_Framework_SwitchView::addSubview(QWidget* view) {
    if (!view) return;
    m_pages.append(view);
    const QRectF page = QRV_Geometry::frame(view);
    const QRectF own = QRV_Geometry::frame(this);
    // The far edges count, not just the sizes: a 90 by 30 page at (20, 10) in a 100 by 50 view
    // makes it 110 by 50.
    QRV_Geometry::setFrameSize(this, QSizeF(std::max(own.width(), page.x() + page.width()),
                                            std::max(own.height(), page.y() + page.height())));
    // The explicit hide also keeps Qt from showing the page when the container is shown.
    view->hide();
    QRV_Geometry::addSubview(this, view);
}

QWidget* QRV_Framework_SwitchView::QRV_Framework_SwitchView_Display(int index) {
    if (index == m_current) return QRV_Framework_SwitchView_Current();
    if (QWidget* shown = QRV_Framework_SwitchView_Current()) shown->hide();
    // Cleared before the checks, so that a bad index or a deleted page leaves intValue() at -1.
    m_current = -1;
    if (index < 0 || index >= m_pages.size() || !m_pages[index]) return nullptr;
    m_current = index;
    m_pages[index]->show();
    return m_pages[index].data();
}

QWidget* QRV_Framework_SwitchView::QRV_Framework_SwitchView_Current() const {
    return m_current < 0 || m_current >= m_pages.size() ? nullptr : m_pages[m_current].data();
}

QList<QWidget*> QRV_Framework_SwitchView::QRV_Framework_SwitchView_Subviews() const {
    QList<QWidget*> result;
    for (const QPointer<QWidget>& page : m_pages)
        if (page) result.append(page.data());
    return result;
}

int QRV_Framework_SwitchView::QRV_Framework_SwitchView_ViewNumber(const QWidget* view) const {
    for (qsizetype i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].data() == view) return int(i);
    return -1;
}

QWidget* QRV_Framework_SwitchView::QRV_Framework_SwitchView_DisplayView(QWidget* view) {
    const int index = QRV_Framework_SwitchView_ViewNumber(view);
    QRV_Assert(index >= 0);
    return QRV_Framework_SwitchView_Display(index);
}

void QRV_Framework_SwitchView::setEnabled(bool enabled) {
    for (const QPointer<QWidget>& page : std::as_const(m_pages))
        if (page) QRV_Framework_SetEnabled(page, enabled);
}
