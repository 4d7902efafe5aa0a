// Pictures for the chat drawn with QPainter: a table of text cells or bars per line,
// under a title, on white.
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>

#include "ui/qt/platform.h"

namespace tv::ui::qt {

namespace {

// Draws a Picture onto a white image sized to fit it, and puts that image on the clipboard. One
// pass over the rows and bars measures the texts to get the column widths, the label width and the
// image size; a second pass paints with the same numbers, so a change to padding or font must
// reach both. The title takes the first line, then come the table rows, then the bars, stacked by
// a running top offset.
constexpr int kMargin = 12;
constexpr int kPadding = 6;
constexpr int kBarLength = 240;

}  // namespace

QImage renderPicture(const Picture& picture) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(14);
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics metrics(font);
    const QFontMetrics boldMetrics(bold);
    const int line = metrics.height() + 2 * kPadding;
    const QString title = toQString(picture.title);

    // Column widths: the widest cell of each column (bars: the label column).
    std::vector<int> widths;
    for (const std::vector<Text>& row : picture.rows) {
        // Rows may differ in length: a longer one adds columns that start at width 0, and the
        // widths found so far stay.
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], metrics.horizontalAdvance(toQString(row[c])) + 2 * kPadding);
        }
    }
    // Starting at 1 keeps the division by largest below defined when the bars are all zero.
    std::size_t largest = 1;
    int labelWidth = 0;
    for (const auto& [label, value] : picture.bars) {
        largest = std::max(largest, value);
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(toQString(label)) + 2 * kPadding);
    }
    int width = 0;
    for (const int w : widths) width += w;
    if (!picture.bars.empty())
        width = std::max(width, labelWidth + kBarLength + metrics.horizontalAdvance("00000") + 2 * kPadding);
    // The title is measured in bold, as it is drawn, and the margins are added once, outside the
    // maximum.
    width = std::max(width, boldMetrics.horizontalAdvance(title)) + 2 * kMargin;
    const std::size_t lines = picture.rows.size() + picture.bars.size();
    const int height = 2 * kMargin + line + static_cast<int>(lines) * line;

    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.setFont(bold);
    painter.drawText(QRect(kMargin, kMargin, width - 2 * kMargin, line), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.setFont(font);
    int top = kMargin + line;
    for (const std::vector<Text>& row : picture.rows) {
        int left = kMargin;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const QRect cell(left, top, widths[c], line);
            painter.setPen(QColor(160, 160, 160));
            // A one-pixel outline reaches a pixel beyond its rectangle's width and height, so the
            // rectangle shrinks by one to stay inside the cell.
            painter.drawRect(cell.adjusted(0, 0, -1, -1));
            painter.setPen(Qt::black);
            painter.drawText(cell.adjusted(kPadding, 0, -kPadding, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             toQString(row[c]));
            left += widths[c];
        }
        top += line;
    }
    for (const auto& [label, value] : picture.bars) {
        painter.drawText(QRect(kMargin, top, labelWidth, line), Qt::AlignLeft | Qt::AlignVCenter, toQString(label));
        // Scaled against the largest bar: with a largest value of 8, a value of 2 gives 2 / 8 *
        // 240 = 60 pixels. A zero still gets a bar one pixel wide.
        const int length = static_cast<int>(static_cast<double>(value) / static_cast<double>(largest) * kBarLength);
        painter.fillRect(QRect(kMargin + labelWidth, top + kPadding, std::max(length, 1), line - 2 * kPadding),
                         QColor(70, 130, 180));
        painter.drawText(QRect(kMargin + labelWidth + length + kPadding, top, width, line),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::number(value));
        top += line;
    }
    return image;
}

bool QtPlatform::setClipboardPicture(const Picture& picture) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return false;
    clipboard->setImage(renderPicture(picture), QClipboard::Clipboard);
    return true;
}

}  // namespace tv::ui::qt
