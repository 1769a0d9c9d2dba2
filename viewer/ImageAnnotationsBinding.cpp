#include "ImageAnnotationsBinding.h"

#include "DicomViewer.h"
#include "ImageAnnotations.h"
#include "ViewerImage.h"

#include <QEvent>

namespace viewer {

ImageAnnotationsBinding::ImageAnnotationsBinding(ViewerImage &image) : QObject(&image), m_image(image)
{
    // Every change of the image is a chance that its window, zoom or cell
    // moved; rewriting three short labels costs less than telling them apart.
    connect(&image, &ViewerImage::changed, this, [this](int) { Refresh(); });
    // A display copy's annotation labels follow its own window, zoom and cell.
    connect(&image, &ViewerImage::displayCopyMade, this,
            [this](ViewerImage *copy) { Bind(*copy, m_firstPosition, m_placedFor); });
}

ImageAnnotationsBinding *ImageAnnotationsBinding::Of(const ViewerImage &image)
{
    return image.findChild<ImageAnnotationsBinding *>(QString(), Qt::FindDirectChildrenOnly);
}

ImageAnnotationsBinding *ImageAnnotationsBinding::Bind(ViewerImage &image, int firstPosition, QSize cell)
{
    delete Of(image);
    auto *binding = new ImageAnnotationsBinding(image);
    const ViewerLabels &labels = image.Labels();
    const QString tag = AnnotationTag();
    for (int which = 1; which <= AnnotationLabel::Count; ++which) {
        const int position = firstPosition + which - 1;
        if (position < 1 || position > labels.Count())
            break;
        const auto label = labels.Item(position);
        if (label->Tag() == tag)
            binding->m_labels[size_t(which)] = label;
    }
    binding->m_placedFor = cell;
    binding->m_firstPosition = firstPosition;
    binding->Refresh();
    return binding;
}

std::shared_ptr<ViewerLabel> ImageAnnotationsBinding::Label(int which) const
{
    if (which < 1 || which > AnnotationLabel::Count)
        return nullptr;
    return m_labels[size_t(which)].lock();
}

void ImageAnnotationsBinding::Refresh()
{
    watchViewer();
    // Out of a viewer the image has no cell of its own: the labels stay where
    // they were placed.
    if (m_image.Viewer()) {
        const QSize cell = m_image.CellSize();
        if (!cell.isEmpty() && cell != m_placedFor) {
            for (int which = 1; which <= AnnotationLabel::Count; ++which)
                if (const auto label = Label(which))
                    PlaceAnnotationLabel(*label, which, cell);
            m_placedFor = cell;
        }
    }
    if (const auto label = Label(AnnotationLabel::Window))
        label->SetText(WindowLabelText(m_image.WindowWidth(), m_image.WindowLevel()));
    if (const auto label = Label(AnnotationLabel::Zoom))
        label->SetText(ZoomLabelText(ShownZoom(m_image, m_placedFor)));
}

void ImageAnnotationsBinding::watchViewer()
{
    QObject *viewer = m_image.Viewer();
    if (viewer == m_viewer.data())
        return;
    if (m_viewer)
        m_viewer->removeEventFilter(this);
    m_viewer = viewer;
    if (viewer)
        viewer->installEventFilter(this);
}

bool ImageAnnotationsBinding::eventFilter(QObject *watched, QEvent *event)
{
    // A resized viewer gives every cell another size before it paints.
    if (watched == m_viewer.data() && event->type() == QEvent::Resize)
        Refresh();
    return QObject::eventFilter(watched, event);
}

} // namespace viewer
