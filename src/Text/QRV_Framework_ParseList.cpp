/*
 * Reads a quoted list in one pass, tracking whether it is inside quotes and whether a comma still
 * waits for its item.
 */
#include "Text/QRV_Framework_ParseList.h"

std::optional<QSet<QString>> QRV_Framework_ParseList(const QString& text) {
    QSet<QString> items;
    bool inItem = false;
    bool commaPending = false;
    qsizetype itemStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inItem) {
            if (c == u'"') {
                items.insert(text.mid(itemStart, i - itemStart));
                inItem = false;
            }
            // Blanks and commas inside quotes belong to the item, so "A,B" is one item.
            continue;
        }
        if (c == u' ') continue;
        if (c == u'"') {
            inItem = true;
            commaPending = false;
            itemStart = i + 1;
        } else if (c == u',' && !items.isEmpty() && !commaPending) {
            commaPending = true;
        } else {
            return std::nullopt;
        }
    }
    // Catches a text that ends too early, such as "A", with nothing after the comma.
    if (inItem || commaPending) return std::nullopt;
    return items;
}
