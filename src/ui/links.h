#pragma once
// The program's web addresses, kept in one place.
#include <QUrl>

namespace sonoquill::links {

// The maker's web page (Help menu and About window).
inline QUrl makerPage() { return QUrl("https://quendalor.example/sonoquill"); }
// The donation page (logo and "Spenden" box on the main window).
inline QUrl donationPage() { return QUrl("https://www.paypal.com/donate/?hosted_button_id=SONOQUILL"); }

} // namespace sonoquill::links
