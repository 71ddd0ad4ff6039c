/*
 * Implements the preview's clamps. The page count is at least 1 and the page stays within 1 to the
 * count. The zoom stays within minZoom to maxZoom. The two fit methods compute a zoom percentage
 * from the ratio of client pixels to page pixels at the given resolution.
 */
#include "output/PreviewState.h"

#include <QtGlobal>

void PreviewState::setPageCount(int count)
{
    // A count of 0 becomes 1. goTo then pulls the current page into the new range, so page 7
    // becomes page 5 when the count drops to 5.
    m_pageCount = qMax(1, count);
    goTo(m_page);
}

void PreviewState::goTo(int n)
{
    m_page = qBound(1, n, m_pageCount);
}

void PreviewState::setZoom(double percent)
{
    m_zoom = qBound(minZoom, percent, maxZoom);
}

void PreviewState::zoomOut()
{
    // At 15 with a step of 10, this zooms to 5, which setZoom raises to 10.
    if (m_zoom > zoomStep)
        setZoom(m_zoom - zoomStep);
}

void PreviewState::fitWidth(double clientWidth, QSizeF pageInches, double dpi)
{
    if (pageInches.width() > 0 && dpi > 0)
        setZoom(100.0 * clientWidth / (pageInches.width() * dpi));
}

void PreviewState::fitPage(QSizeF client, QSizeF pageInches, double dpi)
{
    if (pageInches.isEmpty() || dpi <= 0)
        return;
    // The smaller of the two ratios is taken, so both the width and the height fit.
    setZoom(100.0 * qMin(client.width() / (pageInches.width() * dpi), client.height() / (pageInches.height() * dpi)));
}

QString PreviewState::statusText() const
{
    return QStringLiteral("页 %1 之 %2").arg(m_page).arg(m_pageCount);
}

QString PreviewState::pageLabel() const
{
    return QStringLiteral("之 %1").arg(m_pageCount);
}

QString PreviewState::zoomText() const
{
    return QString::number(m_zoom, 'f', 1).left(10);
}

bool PreviewState::zoomDigitAccepted(const QString &text, bool hasSelection)
{
    if (hasSelection)
        return true;
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    // "12" and "12." take another digit; "12.5" does not.
    return point < 0 || point == text.size() - 1;
}
