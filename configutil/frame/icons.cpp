// Icons painted on transparent pixmaps at a few sizes.
#include "configutil/frame/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace vltr::cfg {

namespace {

// An icon from a painter routine that draws in a 32 x 32 box.
QIcon drawn(const std::function<void(QPainter &)> &paint) {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 32.0, size / 32.0);
    paint(painter);
    icon.addPixmap(pixmap);
  }
  return icon;
}

// The printer the program icon and the printers tab share.
void paintPrinter(QPainter &p) {
  p.setPen(QPen(QColor(0x2b, 0x3a, 0x55), 1.5));
  p.setBrush(QColor(0xf4, 0xf4, 0xf0));
  p.drawRect(QRectF(9, 3, 14, 9)); // paper in
  p.setBrush(QColor(0x4a, 0x6f, 0xa5));
  p.drawRoundedRect(QRectF(3, 11, 26, 12), 3, 3); // body
  p.setBrush(QColor(0xf4, 0xf4, 0xf0));
  p.drawRect(QRectF(8, 19, 16, 10)); // paper out
  p.setPen(QPen(QColor(0x8a, 0x8a, 0x8a), 1));
  p.drawLine(QLineF(11, 23, 21, 23));
  p.drawLine(QLineF(11, 26, 18, 26));
}

} // namespace

// The program's icon: the printer watched by an eye.
QIcon programIcon() {
  return drawn([](QPainter &p) {
    paintPrinter(p);
    // The watching eye: the monitor keeps an eye on the queue.
    p.setPen(QPen(QColor(0x1d, 0x7a, 0x3c), 1.5));
    p.setBrush(Qt::white);
    QPainterPath eye;
    eye.moveTo(17, 6);
    eye.quadTo(24, -1, 31, 6);
    eye.quadTo(24, 13, 17, 6);
    p.drawPath(eye);
    p.setBrush(QColor(0x1d, 0x7a, 0x3c));
    p.drawEllipse(QPointF(24, 6), 2.3, 2.3);
  });
}

// Reports...: a globe, as the pages open in the browser.
QIcon reportsIcon() {
  return drawn([](QPainter &p) {
    p.setPen(QPen(QColor(0x2b, 0x3a, 0x55), 1.5));
    p.setBrush(QColor(0xdd, 0xea, 0xf7));
    p.drawEllipse(QRectF(3, 3, 26, 26));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(10, 3, 12, 26));
    p.drawLine(QLineF(3, 16, 29, 16));
    p.drawLine(QLineF(5, 9, 27, 9));
    p.drawLine(QLineF(5, 23, 27, 23));
  });
}

// Start...: a green triangle.
QIcon startIcon() {
  return drawn([](QPainter &p) {
    p.setPen(QPen(QColor(0x14, 0x5a, 0x2a), 1.5));
    p.setBrush(QColor(0x2e, 0xa0, 0x4f));
    QPolygonF triangle({QPointF(9, 5), QPointF(27, 16), QPointF(9, 27)});
    p.drawPolygon(triangle);
  });
}

// Stop...: a red square.
QIcon stopIcon() {
  return drawn([](QPainter &p) {
    p.setPen(QPen(QColor(0x7a, 0x14, 0x14), 1.5));
    p.setBrush(QColor(0xc8, 0x30, 0x30));
    p.drawRoundedRect(QRectF(6, 6, 20, 20), 3, 3);
  });
}

// Display Log File...: a page of text.
QIcon logFileIcon() {
  return drawn([](QPainter &p) {
    p.setPen(QPen(QColor(0x2b, 0x3a, 0x55), 1.5));
    p.setBrush(QColor(0xfb, 0xfb, 0xf2));
    QPolygonF page(
        {QPointF(7, 3), QPointF(20, 3), QPointF(26, 9), QPointF(26, 29), QPointF(7, 29)});
    p.drawPolygon(page);
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.2));
    for (int y = 12; y <= 24; y += 4)
      p.drawLine(QLineF(10, y, 23, y));
  });
}

} // namespace vltr::cfg
