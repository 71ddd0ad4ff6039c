#pragma once

#include <QSizeF>
#include <QString>

// Where a preview stands in its pages and how large it shows them: the paging and zoom rules of the
// preview window, kept apart from its widgets.
class PreviewState
{
public:
    static constexpr double minZoom = 10, maxZoom = 200;

    int page() const { return m_page; } // from 1
    int pageCount() const { return m_pageCount; }
    double zoom() const { return m_zoom; }
    double zoomStep = 10;
    int pageStep = 1;

    void setPageCount(int count);
    // n <= 0 shows page 1, n above the count the last page.
    void goTo(int n);
    bool hasPrevious() const { return m_page > 1; }
    bool hasNext() const { return m_page < m_pageCount; }
    void next() { goTo(m_page + pageStep); }
    void previous() { goTo(m_page - pageStep); }

    // Kept within 10 to 200 per cent.
    void setZoom(double percent);
    void zoomIn() { setZoom(m_zoom + zoomStep); }
    // Only when the zoom is above the step (at 10 with a step of 10 nothing happens).
    void zoomOut();
    // The largest zoom at which the page's width, or the whole page, fits `client` pixels at `dpi`.
    void fitWidth(double clientWidth, QSizeF pageInches, double dpi);
    void fitPage(QSizeF client, QSizeF pageInches, double dpi);

    QString statusText() const;  // 页 2 之 5
    QString pageLabel() const;   // 之 5
    QString zoomText() const;    // 100.0

    // Whether a digit typed into the zoom edit is taken: with nothing selected, not once the text holds a
    // point that is not its last character (one decimal at most).
    static bool zoomDigitAccepted(const QString &text, bool hasSelection);

private:
    int m_page = 1;
    int m_pageCount = 1;
    double m_zoom = 100;
};
