/*
 * Draws the program's pictures with QPainter at run time instead of loading image files. Both
 * pictures share one drawing of a receipt slip: a paper shape with a torn lower edge, grey printed
 * lines, a blue total line and a green tick. The icon draws a plain slip on a transparent square
 * once for each listed side. The splash fills a diagonal gradient, draws a detailed slip at the
 * left and two lines of text to its right. Every size and position is a fraction of the target
 * size, so the same code serves a 16-pixel icon and a large splash.
 */
#include "ui/artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace artwork {
namespace {

// A paper slip with a torn (zig-zag) lower edge inside rect.
QPainterPath receiptOutline(const QRectF& rect, int teeth) {
    // The path runs from the top left across the top and down the right side, zig-zags leftward
    // along the bottom, and closes up the left side. Each tooth peaks toothHeight above the bottom
    // at half its width. For example, a width of 62 with 5 teeth gives toothWidth 12.4 and
    // toothHeight 7.44. Callers pass only 5 or 9 teeth.
    QPainterPath path;
    const qreal toothWidth = rect.width() / teeth;
    const qreal toothHeight = toothWidth * 0.6;
    path.moveTo(rect.topLeft());
    path.lineTo(rect.topRight());
    path.lineTo(rect.right(), rect.bottom());
    for (int i = 0; i < teeth; ++i) {
        const qreal right = rect.right() - i * toothWidth;
        path.lineTo(right - toothWidth / 2, rect.bottom() - toothHeight);
        path.lineTo(right - toothWidth, rect.bottom());
    }
    path.closeSubpath();
    return path;
}

// Paper with printed lines, a total line and a check mark stamp.
void drawReceipt(QPainter& p, const QRectF& rect, bool detailed) {
    // The detailed slip gets more teeth, more printed lines and a smaller line step.
    const QPainterPath outline = receiptOutline(rect, detailed ? 9 : 5);
    p.setPen(QPen(QColor(0x8a, 0x95, 0xa5), rect.width() / 60.0));
    p.setBrush(QColor(0xfd, 0xfd, 0xfa));
    p.drawPath(outline);

    const qreal margin = rect.width() * 0.16;
    const qreal left = rect.left() + margin;
    const qreal right = rect.right() - margin;
    // The plain slip puts 3 lines at 1/6, 2/6 and 3/6 of the height and the total at 4.2/6. The
    // detailed slip puts 6 lines at steps of 1/11 and the total at 7.2/11.
    const qreal step = rect.height() / (detailed ? 11.0 : 6.0);
    // The pen width has a floor of 1 pixel here and 1.5 for the total line, so the lines stay
    // visible on the smallest icons.
    p.setPen(QPen(QColor(0x9a, 0xa3, 0xb0), qMax<qreal>(1.0, rect.height() / 45.0), Qt::SolidLine,
                  Qt::RoundCap));
    const int lines = detailed ? 6 : 3;
    for (int i = 0; i < lines; ++i) {
        const qreal y = rect.top() + step * (i + 1);
        // The lines at i = 1 and i = 4 are 60% as long, which makes the printing look uneven.
        const qreal width = (right - left) * ((i % 3 == 1) ? 0.6 : 1.0);
        p.drawLine(QPointF(left, y), QPointF(left + width, y));
    }
    const qreal totalY = rect.top() + step * (lines + 1.2);
    p.setPen(QPen(QColor(0x2f, 0x5f, 0x9a), qMax<qreal>(1.5, rect.height() / 28.0), Qt::SolidLine,
                  Qt::RoundCap));
    p.drawLine(QPointF(left, totalY), QPointF(right, totalY));

    // The green tick: the receipt went through.
    const qreal r = rect.width() * 0.22;
    // The circle's centre is 0.9 r in from the right edge and 1.35 r above the bottom, where r is
    // 22% of the slip's width.
    const QPointF centre(rect.right() - r * 0.9, rect.bottom() - r * 1.35);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2e, 0x9d, 0x5b));
    p.drawEllipse(centre, r, r);
    p.setPen(QPen(Qt::white, r / 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(centre + QPointF(-r * 0.48, 0));
    tick.lineTo(centre + QPointF(-r * 0.12, r * 0.38));
    tick.lineTo(centre + QPointF(r * 0.5, -r * 0.4));
    p.drawPath(tick);
}

QPixmap iconPixmap(int side) {
    QPixmap pixmap(side, side);
    // A transparent fill lets only the slip show on any background.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The slip takes 62% of the side in width and 86% in height. For side 32 this gives the rect
    // (5.12, 1.92, 19.84, 27.52).
    drawReceipt(p, QRectF(side * 0.16, side * 0.06, side * 0.62, side * 0.86), false);
    return pixmap;
}

} // namespace

QIcon appIcon() {
    QIcon icon;
    // QIcon chooses among these pixmaps by the size each place asks for.
    for (int side : {16, 22, 24, 32, 48, 64, 128}) {
        icon.addPixmap(iconPixmap(side));
    }
    return icon;
}

QPixmap splashPicture(const QSize& size) {
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QRectF area(QPointF(0, 0), QSizeF(size));
    QLinearGradient background(area.topLeft(), area.bottomRight());
    background.setColorAt(0, QColor(0x1f, 0x4e, 0x86));
    background.setColorAt(1, QColor(0x12, 0x2c, 0x4f));
    p.fillRect(area, background);

    const qreal h = area.height();
    // The paper's size and top come only from the height, so it keeps its shape at any width. For
    // 400×240 it is at (28, 28.8) and measures 124.8 by 187.2.
    const QRectF paper(area.width() * 0.07, h * 0.12, h * 0.52, h * 0.78);
    drawReceipt(p, paper, true);

    const qreal textLeft = paper.right() + area.width() * 0.07;
    // The text area starts 7% of the width right of the paper and stops 4% short of the right
    // edge. The title is aligned to the bottom of this area, and the caption starts 4% of the
    // height below it.
    const QRectF textArea(textLeft, h * 0.22, area.width() - textLeft - area.width() * 0.04,
                          h * 0.36);
    QFont title(QStringLiteral("Sans Serif"));
    title.setBold(true);
    title.setPixelSize(qRound(h * 0.17));
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(textArea, Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Tamblo Чек"));

    QFont caption(QStringLiteral("Sans Serif"));
    caption.setPixelSize(qRound(h * 0.075));
    p.setFont(caption);
    p.setPen(QColor(0xc8, 0xd8, 0xec));
    const QRectF captionArea(textLeft, textArea.bottom() + h * 0.04, textArea.width(), h * 0.2);
    p.drawText(captionArea, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Сервер"));
    return pixmap;
}

} // namespace artwork
