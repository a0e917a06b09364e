/*
 * Renders app icons and store screenshots as PNG bytes from plain integers, so the same hue, seed
 * and index always give the same picture. Each public function paints a QImage with QPainter. tone
 * turns any hue, even a negative or over-range one, into a valid HSV colour. drawGlyph stamps one
 * of five white shapes chosen by the seed, and png encodes the finished image. Screenshots pick
 * one of three layouts from index modulo three.
 */
#include "artwork.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kIconSize = 144;
constexpr int kShotSize = 720;

// The QBuffer writes straight into the returned array, so no temporary file is involved.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QColor tone(int hue, int saturation, int value)
{
    // Wraps the hue into 0..359 even for negative input. The screenshot code passes hue - 30: for
    // hue 0 that is -30, -30 % 360 is -30, adding 360 gives 330, and 330 % 360 stays 330.
    return QColor::fromHsv(((hue % 360) + 360) % 360, saturation, value);
}

void drawGlyph(QPainter &p, int kind, const QRectF &box)
{
    const QPointF c = box.center();
    const qreal r = box.width() / 2;
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    // For a negative seed not divisible by five, kind % 5 is -1..-4, which matches no case and
    // falls to default, the two-square glyph.
    switch (kind % 5) {
    case 0:
        p.drawEllipse(c, r, r);
        break;
    case 1: {
        p.setBrush(Qt::NoBrush);
        // The pen is r/3 wide and centred on radius 0.8r, so the ring spans about 0.63r to 0.97r
        // and stays inside the box.
        p.setPen(QPen(Qt::white, r / 3));
        p.drawEllipse(c, r * 0.8, r * 0.8);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(c, r / 4, r / 4);
        break;
    }
    case 2: {
        QPainterPath path;
        path.moveTo(c.x(), box.top());
        path.lineTo(box.right(), box.bottom());
        path.lineTo(box.left(), box.bottom());
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case 3:
        // Three bars 0.45r tall are stacked 0.7r apart, each 20% narrower than the one above: for
        // a 60 px box (r 30) the widths are 60, 48 and 36 at offsets 0, 21 and 42.
        for (int i = 0; i < 3; ++i)
            p.drawRoundedRect(QRectF(box.left(), box.top() + i * r * 0.7, box.width() * (1.0 - i * 0.2), r * 0.45), 6, 6);
        break;
    default:
        p.drawRoundedRect(QRectF(box.left(), box.top(), r * 0.9, r * 0.9), 8, 8);
        p.drawRoundedRect(QRectF(c.x() + r * 0.1, c.y() + r * 0.1, r * 0.9, r * 0.9), 8, 8);
        break;
    }
}
} // namespace

QByteArray iconPng(int hue, int seed)
{
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
    // The transparent fill shows at the 6 px inset and the rounded corners of the background
    // shape.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, kIconSize, kIconSize);
    gradient.setColorAt(0, tone(hue, 160, 250));
    gradient.setColorAt(1, tone(hue + 40, 230, 150));
    p.setBrush(gradient);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(6, 6, kIconSize - 12, kIconSize - 12), 30, 30);
    // The 60 px glyph box is centred in the 144 px icon: 42 + 60 + 42 = 144.
    drawGlyph(p, seed, QRectF(42, 42, 60, 60));
    p.end();
    return png(image);
}

QByteArray screenshotPng(int hue, int seed, int index)
{
    QImage image(kShotSize, kShotSize, QImage::Format_RGB32);
    image.fill(QColor(0x12, 0x12, 0x16));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tone(hue, 200, 190));
    p.drawRect(0, 0, kShotSize, 96); // title bar
    p.setBrush(tone(hue, 60, 240));
    p.drawRoundedRect(QRectF(32, 28, 260, 40), 10, 10);

    if (index % 3 == 0) { // a hero card and a list
        QLinearGradient gradient(0, 130, 0, 400);
        gradient.setColorAt(0, tone(hue + 20, 180, 230));
        gradient.setColorAt(1, tone(hue - 30, 220, 120));
        p.setBrush(gradient);
        p.drawRoundedRect(QRectF(32, 130, kShotSize - 64, 260), 24, 24);
        drawGlyph(p, seed, QRectF(300, 190, 120, 120));
        for (int row = 0; row < 4; ++row) {
            p.setBrush(QColor(0x2a, 0x2a, 0x32));
            p.drawRoundedRect(QRectF(32, 420 + row * 70, kShotSize - 64, 54), 12, 12);
            p.setBrush(tone(hue + row * 25, 150, 220));
            p.drawEllipse(QPointF(64, 447 + row * 70), 16, 16);
            p.setBrush(QColor(0x9a, 0x9a, 0xa8));
            // The placeholder text width steps by 70 px per value of (seed + row * 7) % 5; seed 3,
            // row 1 gives (3 + 7) % 5 = 0 and a width of 200.
            p.drawRoundedRect(QRectF(96, 440 + row * 70, 200 + ((seed + row * 7) % 5) * 70, 14), 7, 7);
        }
    } else if (index % 3 == 1) { // a grid of tiles
        for (int i = 0; i < 9; ++i) {
            const int col = i % 3;
            const int row = i / 3;
            p.setBrush(tone(hue + i * 17 + seed, 170, 160 + (i * 11) % 80));
            // Tiles step 224 px across and 192 down, so the 208 px tiles leave 16 px gaps. The
            // third column ends at 32 + 448 + 208 = 688, which leaves the same 32 px margin as the
            // left side.
            p.drawRoundedRect(QRectF(32 + col * 224, 128 + row * 192, 208, 176), 18, 18);
            drawGlyph(p, seed + i, QRectF(96 + col * 224, 176 + row * 192, 80, 80));
        }
    } else { // a chart
        p.setBrush(QColor(0x22, 0x22, 0x2a));
        p.drawRoundedRect(QRectF(32, 130, kShotSize - 64, 540), 24, 24);
        for (int bar = 0; bar < 8; ++bar) {
            // Bar heights run from 80 to 439 on a baseline at 630, so the tallest top sits at 191,
            // inside the panel that starts at 130.
            const int height = 80 + ((seed * 31 + bar * 53) % 360);
            p.setBrush(tone(hue + bar * 8, 190, 230));
            p.drawRoundedRect(QRectF(72 + bar * 74, 630 - height, 48, height), 8, 8);
        }
    }
    p.end();
    return png(image);
}
