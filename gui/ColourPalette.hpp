#pragma once
// The window's colours and font family, shared by the main window and the dialogs.

#include <QColor>
#include <QFont>
#include <QString>

namespace gui {

struct ColourPalette {
    static inline const QColor VALTRONE_GREY{QStringLiteral("#2b3b46")};
    static inline const QColor VALTRONE_GREEN{QStringLiteral("#99ff00")};
    static inline const QColor ORANGE{QStringLiteral("#FF5E00")};
    static inline const QColor WHITE{QStringLiteral("white")};
    static inline const QColor BLACK{QStringLiteral("black")};
    static inline const QColor RED{QStringLiteral("red")};
};

inline const QString DEFAULT_FONT = QStringLiteral("Verdana");

// DEFAULT_FONT at `points`, optionally bold.
inline QFont default_font(int points, bool bold = false) {
    QFont font(DEFAULT_FONT, points);
    font.setBold(bold);
    return font;
}

}  // namespace gui
