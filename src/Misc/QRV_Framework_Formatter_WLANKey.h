// The WLAN key formatter: its rules follow the security of the network the key is for (0 unknown,
// 1 open, 2 WEP, 3 dynamic WEP, 4 WPA personal, 5 WPA2 personal, 6 WPA enterprise, 7 WPA2 enterprise,
// 8 WPS). WEP keys are 10 or 26 hexadecimal digits; WPA personal keys are passphrases of 8 to 63
// characters or raw keys of 64 hexadecimal digits.
#pragma once

#include "Misc/QRV_Framework_Formatter_StringLength.h"

class QRV_Framework_Formatter_WLANKey : public QRV_Framework_Formatter_StringLength {
    Q_OBJECT
public:
    explicit QRV_Framework_Formatter_WLANKey(QObject* parent = nullptr);

    // Stores the security and sets the limits for it; a value outside 0 to 8 changes no limit and makes
    // every key invalid.
    void SetSecurityType(int security);
    int Security() const { return m_Security; }

    // The hexadecimal rule for WEP (2 and 3); any character otherwise.
    bool CheckString(const QString& text) const;

    bool isPartialStringValid(const QString& text) const override;
    bool IsValid(const QString& text) const override;

    static QRV_Framework_Formatter_WLANKey* SetFormatter(QLineEdit* control);

private:
    int m_Security = 0;
};
