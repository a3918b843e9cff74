/*
 * Implements the two camera backends and the factory that picks one. The Qt backend keeps one
 * capture session with a video sink attached. Each converted frame from the sink goes out through
 * the frame signal, and camera errors after a successful start go out through failed. The fake
 * backend paints a generated picture on a 33 ms timer and numbers each frame. defaultCameraFactory
 * returns the fake only when TALVENOX_CAMERA is exactly "fake".
 */
#include "registry/CameraBackend.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QTimerEvent>
#include <QVideoFrame>
#include <QVideoSink>

namespace registry {
namespace {

class QtCameraBackend final : public CameraBackend {
public:
  // The sink stays attached to the session for the backend's whole life; start and stop only swap
  // the camera in and out.
  QtCameraBackend() { m_session.setVideoSink(&m_sink); }
  ~QtCameraBackend() override { stop(); }

  QStringList devices() const override {
    QStringList names;
    for (const QCameraDevice &d : QMediaDevices::videoInputs()) names << d.description();
    return names;
  }

  bool start(int index, QString &error) override {
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    if (index < 0 || index >= inputs.size()) {
      error = "No capture driver selected";
      return false;
    }
    // Stopping first removes the previous sink connection, so a second start does not emit every
    // frame twice.
    stop();
    m_camera = std::make_unique<QCamera>(inputs[index]);
    m_session.setCamera(m_camera.get());
    QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &f) {
      // Frames that cannot be converted are skipped, so listeners never receive a null image.
      const QImage image = f.toImage();
      if (!image.isNull()) emit frame(image);
    });
    m_camera->start();
    if (m_camera->error() != QCamera::NoError) {
      error = "Can not connect capture driver with capture window: " + m_camera->errorString();
      stop();
      return false;
    }
    // Connected after the check above, so a failure of start() itself is told once.
    QObject::connect(m_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error, const QString &text) {
      emit failed("Can not connect capture driver with capture window: " + text);
    });
    return true;
  }

  void stop() override {
    // The sink is disconnected before the camera stops, so no frame is emitted once stop has
    // begun.
    QObject::disconnect(&m_sink, nullptr, this, nullptr);
    if (m_camera) m_camera->stop();
    m_session.setCamera(nullptr);
    m_camera.reset();
  }

private:
  QMediaCaptureSession m_session;
  QVideoSink m_sink;
  std::unique_ptr<QCamera> m_camera;
};

} // namespace

std::unique_ptr<CameraBackend> makeQtCamera() { return std::make_unique<QtCameraBackend>(); }

FakeCameraBackend::FakeCameraBackend(QStringList devices, QSize size) : m_devices(std::move(devices)), m_size(size) {}

bool FakeCameraBackend::start(int index, QString &error) {
  if (index < 0 || index >= m_devices.size()) {
    error = "No capture driver selected";
    return false;
  }
  m_started = index;
  // A repeated start keeps the running timer instead of adding a second one; 33 ms gives about 30
  // frames a second.
  if (!m_timer) m_timer = startTimer(33);
  // One frame goes out at once, so the display has a picture before the first tick.
  emitFrame();
  return true;
}

void FakeCameraBackend::stop() {
  if (m_timer) killTimer(m_timer);
  m_timer = 0;
}

void FakeCameraBackend::fail(const QString &error) {
  stop();
  emit failed(error);
}

void FakeCameraBackend::timerEvent(QTimerEvent *event) {
  if (event->timerId() == m_timer) emitFrame();
}

void FakeCameraBackend::emitFrame() {
  QImage image(m_size, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, 0, m_size.height());
  g.setColorAt(0, QColor(70, 110, 160));
  g.setColorAt(1, QColor(190, 210, 230));
  p.fillRect(image.rect(), g);
  const int w = m_size.width(), h = m_size.height();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 50, 70));
  p.drawEllipse(QRectF(w * 0.25, h * 0.62, w * 0.5, h * 0.6)); // shoulders
  p.setBrush(QColor(230, 190, 160));
  p.drawEllipse(QRectF(w * 0.37, h * 0.18, w * 0.26, h * 0.48)); // face
  p.setBrush(QColor(40, 30, 20));
  p.drawEllipse(QRectF(w * 0.43, h * 0.33, w * 0.03, h * 0.04));
  p.drawEllipse(QRectF(w * 0.54, h * 0.33, w * 0.03, h * 0.04));
  p.setPen(Qt::white);
  // The counter is incremented before drawing, so the first frame reads "#1" and frames() equals
  // the frames painted.
  p.drawText(QRect(4, 4, w - 8, 20), Qt::AlignLeft, QStringLiteral("#%1").arg(++m_count));
  p.end();
  emit frame(image);
}

CameraFactory defaultCameraFactory() {
  return []() -> std::unique_ptr<CameraBackend> {
    if (qEnvironmentVariable("TALVENOX_CAMERA") == QLatin1String("fake")) return std::make_unique<FakeCameraBackend>();
    return makeQtCamera();
  };
}

} // namespace registry
