#include "GUI_Old/Views/QRV_Framework_GUI_Listview.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtGui/QStandardItemModel>
#include <QtWidgets/QHeaderView>

QRV_Framework_GUI_Listview::QRV_Framework_GUI_Listview(QWidget* parent)
    : QTableView(parent), m_headers(new QStandardItemModel(this)) {
    setModel(m_headers);
    verticalHeader()->hide();
}

QRV_Framework_GUI_Listview::~QRV_Framework_GUI_Listview() = default;

int QRV_Framework_GUI_Listview::QRV_Framework_GUI_Listview_AddColumn(const QVariantMap& column) {
    QRV_Log(QRV_Log_Trace, "%@", column);
    const QVariant name = column.value(QStringLiteral("Name"));
    QRV_AssertObject(QRV::isString(name), column);
    const int index = m_headers->columnCount();
    m_headers->setColumnCount(index + 1);
    const QVariant label = column.value(QStringLiteral("Label"));
    m_headers->setHeaderData(index, Qt::Horizontal,
                             QRV::isString(label) ? QRV_Framework_LocalizedString(label.toString())
                                                  : QString());
    m_columns.insert(name.toString(),
                     QVariantMap{{QStringLiteral("Column"), index}, {QStringLiteral("Spec"), column}});
    return index;
}

QStringList QRV_Framework_GUI_Listview::headerLabels() const {
    QStringList labels;
    for (int i = 0; i < m_headers->columnCount(); ++i)
        labels.append(m_headers->headerData(i, Qt::Horizontal).toString());
    return labels;
}
