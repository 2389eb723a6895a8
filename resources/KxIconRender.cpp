// kx_iconrender SVG OUTDIR NAME SIZE...: renders the SVG icon at each size to
// OUTDIR/NAME_<size>.png. Run at build time, so the SVG is the only drawing of the icon kept.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fputs("usage: kx_iconrender SVG OUTDIR NAME SIZE...\n", stderr);
    return 2;
  }
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "kx_iconrender: %s is not a valid SVG file\n", argv[1]);
    return 1;
  }
  const QString outDir = QString::fromLocal8Bit(argv[2]);
  const QString name = QString::fromLocal8Bit(argv[3]);
  if (!QDir().mkpath(outDir)) {
    std::fprintf(stderr, "kx_iconrender: cannot create %s\n", argv[2]);
    return 1;
  }
  for (int i = 4; i < argc; ++i) {
    bool ok = false;
    const int size = QString::fromLatin1(argv[i]).toInt(&ok);
    if (!ok || size < 1 || size > 4096) {
      std::fprintf(stderr, "kx_iconrender: bad size %s\n", argv[i]);
      return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    svg.render(&painter);
    painter.end();
    const QString file = QStringLiteral("%1/%2_%3.png").arg(outDir, name).arg(size);
    if (!image.save(file, "PNG")) {
      std::fprintf(stderr, "kx_iconrender: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
