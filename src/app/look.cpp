/*
 * Gives the whole application one look: the Fusion style, a dark blue palette whose disabled text
 * and button captions are dimmed grey, and a 13-pixel condensed sans-serif font.
 */
#include "app/look.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyleFactory>

namespace sonoquill {

void applyLook(QApplication& app) {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QPalette p;
    p.setColor(QPalette::Window, QColor("#1B2C40"));
    p.setColor(QPalette::WindowText, QColor("#E6EDF3"));
    p.setColor(QPalette::Base, QColor("#243441"));
    p.setColor(QPalette::AlternateBase, QColor("#2E4254"));
    p.setColor(QPalette::Text, QColor("#E6EDF3"));
    p.setColor(QPalette::Button, QColor("#2B3F55"));
    p.setColor(QPalette::ButtonText, QColor("#F0F4F8"));
    p.setColor(QPalette::Highlight, QColor("#2F8FD8"));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor("#243441"));
    p.setColor(QPalette::ToolTipText, QColor("#E6EDF3"));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor("#7A8896"));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor("#7A8896"));
    app.setPalette(p);
    // A compact sans-serif close to the proportions the layout was drawn for.
    QFont f("DejaVu Sans Condensed");
    // The families are tried in this order, so without DejaVu Sans Condensed a narrow Liberation
    // face is used, then plain DejaVu Sans.
    f.setFamilies({"DejaVu Sans Condensed", "Liberation Sans Narrow", "DejaVu Sans"});
    f.setPixelSize(13);
    app.setFont(f);
}

} // namespace sonoquill
