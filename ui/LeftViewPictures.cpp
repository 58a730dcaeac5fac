// The small pictures of the tree and the record list, drawn in code so that they scale with the screen's
// resolution and need no image files.
#include <wx/graphics.h>
#include <wx/image.h>

#include <functional>

#include "ui/LeftView.h"

namespace velquor {

namespace {

using Painter = std::function<void(wxGraphicsContext&, double)>;

// A transparent picture of size x size with the painter's drawing; s is the size as a double.
wxBitmap Draw(int size, const Painter& paint) {
    wxImage image(size, size);
    image.InitAlpha();
    // InitAlpha makes each pixel opaque, so the alpha plane is cleared by hand, one byte per pixel
    // (256 bytes at size 16). Without this the drawing would sit on a black square.
    std::fill_n(image.GetAlpha(), size * size, static_cast<unsigned char>(0));
    {
        // The context copies its drawing back into the image when it is destroyed, so the inner
        // block has to end before the bitmap is made from the image.
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
        // Without a context the result is a fully transparent picture. It is still returned and
        // added, so the pictures after it keep their places in the list.
        if (gc) {
            gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
            paint(*gc, static_cast<double>(size));
        }
    }
    return wxBitmap(image);
}

wxPen Pen(const wxColour& c, double width) { return wxPen(c, std::max(1, static_cast<int>(width + 0.5))); }

// Like the painters below, it places everything in fractions of s, so one routine serves both
// picture sizes.
void Server(wxGraphicsContext& g, double s) {
    g.SetPen(Pen(wxColour(70, 70, 80), s / 16));
    g.SetBrush(wxBrush(wxColour(200, 205, 215)));
    g.DrawRoundedRectangle(s * 0.25, s * 0.06, s * 0.5, s * 0.88, s * 0.06);
    g.SetPen(Pen(wxColour(90, 90, 100), s / 16));
    for (double y : {0.25, 0.4, 0.55}) g.StrokeLine(s * 0.34, s * y, s * 0.66, s * y);
    g.SetBrush(wxBrush(wxColour(40, 200, 60)));
    // The lamp is only about two pixels wide at size 16, so an outline would cover its green.
    g.SetPen(*wxTRANSPARENT_PEN);
    g.DrawEllipse(s * 0.44, s * 0.74, s * 0.12, s * 0.12);
}

// Builds a cylinder by painting over: the order of the four shapes matters, since each later one
// hides edges of those before it.
void Database(wxGraphicsContext& g, double s) {
    const wxColour body(60, 120, 200), top(120, 170, 235), line(30, 70, 140);
    g.SetPen(Pen(line, s / 16));
    g.SetBrush(wxBrush(body));
    g.DrawRectangle(s * 0.15, s * 0.22, s * 0.7, s * 0.58);
    g.DrawEllipse(s * 0.15, s * 0.66, s * 0.7, s * 0.26);
    g.SetPen(*wxTRANSPARENT_PEN);
    // Borderless and in the body's colour, it wipes out the bottom edge of the outlined rectangle
    // and the upper half of the lower ellipse. It is slightly narrower than the body to spare the
    // side lines.
    g.DrawRectangle(s * 0.16, s * 0.3, s * 0.68, s * 0.5);
    g.SetPen(Pen(line, s / 16));
    g.SetBrush(wxBrush(top));
    // The lid comes last: its centre lies at 0.22, the rectangle's top edge, which it therefore
    // covers.
    g.DrawEllipse(s * 0.15, s * 0.08, s * 0.7, s * 0.28);
}

// A five-cornered outline whose upper right corner is cut off between (0.62, 0.06) and (0.82,
// 0.26).
void Document(wxGraphicsContext& g, double s) {
    wxGraphicsPath p = g.CreatePath();
    p.MoveToPoint(s * 0.2, s * 0.06);
    p.AddLineToPoint(s * 0.62, s * 0.06);
    p.AddLineToPoint(s * 0.82, s * 0.26);
    p.AddLineToPoint(s * 0.82, s * 0.94);
    p.AddLineToPoint(s * 0.2, s * 0.94);
    p.CloseSubpath();
    g.SetPen(Pen(wxColour(100, 100, 110), s / 16));
    g.SetBrush(*wxWHITE_BRUSH);
    g.DrawPath(p);
    g.SetPen(Pen(wxColour(150, 150, 160), s / 20));
    for (double y : {0.42, 0.58, 0.74}) g.StrokeLine(s * 0.32, s * y, s * 0.7, s * y);
}

void Table(wxGraphicsContext& g, double s) {
    const double x0 = s * 0.08, y0 = s * 0.14, w = s * 0.84, h = s * 0.72;
    g.SetPen(Pen(wxColour(60, 90, 140), s / 16));
    g.SetBrush(*wxWHITE_BRUSH);
    g.DrawRectangle(x0, y0, w, h);
    g.SetBrush(wxBrush(wxColour(90, 140, 210)));
    // The header band takes the top third, so the first row line below falls on its lower edge and
    // the second halves the white area.
    g.DrawRectangle(x0, y0, w, h / 3.0);
    for (int i = 1; i < 3; ++i) g.StrokeLine(x0, y0 + h * i / 3.0, x0 + w, y0 + h * i / 3.0);
    g.StrokeLine(x0 + w / 2.0, y0, x0 + w / 2.0, y0 + h);
}

void Record(wxGraphicsContext& g, double s) {
    g.SetPen(Pen(wxColour(170, 100, 20), s / 16));
    g.SetBrush(wxBrush(wxColour(255, 210, 120)));
    g.DrawRoundedRectangle(s * 0.1, s * 0.22, s * 0.8, s * 0.56, s * 0.08);
    g.SetPen(Pen(wxColour(170, 100, 20), s / 20));
    g.StrokeLine(s * 0.22, s * 0.42, s * 0.78, s * 0.42);
    g.StrokeLine(s * 0.22, s * 0.58, s * 0.6, s * 0.58);
}

void Folder(wxGraphicsContext& g, double s) {
    wxGraphicsPath p = g.CreatePath();
    p.MoveToPoint(s * 0.06, s * 0.2);
    p.AddLineToPoint(s * 0.4, s * 0.2);
    p.AddLineToPoint(s * 0.48, s * 0.3);
    p.AddLineToPoint(s * 0.94, s * 0.3);
    p.AddLineToPoint(s * 0.94, s * 0.84);
    p.AddLineToPoint(s * 0.06, s * 0.84);
    p.CloseSubpath();
    g.SetPen(Pen(wxColour(180, 130, 20), s / 16));
    g.SetBrush(wxBrush(wxColour(250, 205, 80)));
    g.DrawPath(p);
}

void ColumnList(wxGraphicsContext& g, double s) {
    g.SetPen(Pen(wxColour(40, 120, 60), s / 16));
    g.SetBrush(wxBrush(wxColour(120, 200, 130)));
    // The left edges are 0.10, 0.39 and 0.68; with a width of 0.22 this leaves gaps of 0.07 and
    // equal margins of 0.10 on both sides.
    for (int i = 0; i < 3; ++i) g.DrawRectangle(s * (0.1 + 0.29 * i), s * 0.14, s * 0.22, s * 0.72);
}

// A coloured tile with a letter: the log kinds.
Painter Tile(const wxColour& colour, const char* letter) {
    // The painter runs after Tile has returned, so the colour is captured as a copy. Of the letter
    // only the pointer is kept: pass a string literal or something else that outlives the painter.
    return [colour, letter](wxGraphicsContext& g, double s) {
        g.SetPen(Pen(colour.ChangeLightness(70), s / 16));
        g.SetBrush(wxBrush(colour));
        g.DrawRoundedRectangle(s * 0.08, s * 0.08, s * 0.84, s * 0.84, s * 0.16);
        wxFont font(wxFontInfo(std::max(5.0, s * 0.5)).Bold().Family(wxFONTFAMILY_SWISS));
        // The pixel height replaces the point size given above, so the letter follows the
        // picture's size and not the screen's resolution: 9 pixels at size 16, 14 at size 24.
        font.SetPixelSize(wxSize(0, static_cast<int>(s * 0.62)));
        g.SetFont(font, *wxWHITE);
        double w = 0, h = 0;
        // Letters differ in width, so the text is measured with the font just set and then
        // centred.
        g.GetTextExtent(letter, &w, &h);
        g.DrawText(letter, (s - w) / 2, (s - h) / 2);
    };
}

// Draws an open tray from three lines, then a filled arrow pointing down into it. The tip ends at
// 0.72, clear of the tray's floor at 0.88.
void Arrow(wxGraphicsContext& g, double s, const wxColour& c) {
    g.SetPen(Pen(c.ChangeLightness(70), s / 12));
    g.StrokeLine(s * 0.15, s * 0.62, s * 0.15, s * 0.88);
    g.StrokeLine(s * 0.15, s * 0.88, s * 0.85, s * 0.88);
    g.StrokeLine(s * 0.85, s * 0.88, s * 0.85, s * 0.62);
    wxGraphicsPath p = g.CreatePath();
    p.MoveToPoint(s * 0.4, s * 0.06);
    p.AddLineToPoint(s * 0.6, s * 0.06);
    p.AddLineToPoint(s * 0.6, s * 0.4);
    p.AddLineToPoint(s * 0.76, s * 0.4);
    p.AddLineToPoint(s * 0.5, s * 0.72);
    p.AddLineToPoint(s * 0.24, s * 0.4);
    p.AddLineToPoint(s * 0.4, s * 0.4);
    p.CloseSubpath();
    g.SetPen(Pen(c.ChangeLightness(70), s / 20));
    g.SetBrush(wxBrush(c));
    g.DrawPath(p);
}

// This and InsertPic2 share one shape and differ in colour alone, green here and blue there.
void InsertPic(wxGraphicsContext& g, double s) { Arrow(g, s, wxColour(40, 170, 60)); }
void InsertPic2(wxGraphicsContext& g, double s) { Arrow(g, s, wxColour(40, 120, 210)); }

void Bin(wxGraphicsContext& g, double s) {
    const wxColour c(200, 50, 50);
    g.SetPen(Pen(c.ChangeLightness(70), s / 16));
    g.SetBrush(wxBrush(c));
    wxGraphicsPath p = g.CreatePath();
    p.MoveToPoint(s * 0.22, s * 0.3);
    p.AddLineToPoint(s * 0.78, s * 0.3);
    p.AddLineToPoint(s * 0.7, s * 0.92);
    p.AddLineToPoint(s * 0.3, s * 0.92);
    p.CloseSubpath();
    g.DrawPath(p);
    // The lid ends at 0.26 and the body starts at 0.30, which keeps them apart; the handle below
    // ends at 0.16, where the lid begins.
    g.DrawRectangle(s * 0.14, s * 0.16, s * 0.72, s * 0.1);
    g.DrawRectangle(s * 0.4, s * 0.06, s * 0.2, s * 0.1);
}

void Circling(wxGraphicsContext& g, double s) {
    const wxColour c(40, 110, 200);
    g.SetPen(Pen(c, s / 9));
    g.SetBrush(*wxTRANSPARENT_BRUSH);
    wxGraphicsPath a = g.CreatePath();
    // Angles are in radians and y grows downwards, so this arc passes over the top and the next
    // one under the bottom. Each spans 2.5 radians, leaving two gaps of about 0.64 for the arrow
    // heads.
    a.AddArc(s / 2, s / 2, s * 0.32, 3.5, 6.0, true);
    g.StrokePath(a);
    wxGraphicsPath b = g.CreatePath();
    b.AddArc(s / 2, s / 2, s * 0.32, 0.36, 2.86, true);
    g.StrokePath(b);
    g.SetPen(*wxTRANSPARENT_PEN);
    g.SetBrush(wxBrush(c));
    // The head sits around the first arc's end, near (0.81, 0.41). The second head is this
    // triangle turned by half a circle: each corner (x, y) becomes (1 - x, 1 - y).
    wxGraphicsPath h1 = g.CreatePath();
    h1.MoveToPoint(s * 0.92, s * 0.3);
    h1.AddLineToPoint(s * 0.9, s * 0.62);
    h1.AddLineToPoint(s * 0.66, s * 0.44);
    h1.CloseSubpath();
    g.FillPath(h1);
    wxGraphicsPath h2 = g.CreatePath();
    h2.MoveToPoint(s * 0.08, s * 0.7);
    h2.AddLineToPoint(s * 0.1, s * 0.38);
    h2.AddLineToPoint(s * 0.34, s * 0.56);
    h2.CloseSubpath();
    g.FillPath(h2);
}

void Pencil(wxGraphicsContext& g, double s) {
    wxGraphicsPath p = g.CreatePath();
    p.MoveToPoint(s * 0.7, s * 0.08);
    p.AddLineToPoint(s * 0.92, s * 0.3);
    p.AddLineToPoint(s * 0.34, s * 0.88);
    p.AddLineToPoint(s * 0.08, s * 0.92);
    p.AddLineToPoint(s * 0.12, s * 0.66);
    p.CloseSubpath();
    g.SetPen(Pen(wxColour(150, 100, 20), s / 16));
    g.SetBrush(wxBrush(wxColour(245, 190, 60)));
    g.DrawPath(p);
}

// A picture's index in the list is simply the order of the Add calls.
void Add(wxImageList& list, int size, const Painter& paint) { list.Add(Draw(size, paint)); }

// The common frame of the three visible check states: sharing it keeps the box in the same place
// when its state changes.
void Box(wxGraphicsContext& g, double s, const wxColour& fill) {
    g.SetPen(Pen(wxColour(90, 90, 100), s / 16));
    g.SetBrush(wxBrush(fill));
    g.DrawRectangle(s * 0.16, s * 0.16, s * 0.68, s * 0.68);
}

}  // namespace

int PictureSizeFor(float dpiX) { return dpiX <= 120.0f ? 16 : 24; }

void FillTreePictures(wxImageList& list, int size) {
    // The order is the index: Server is 0, Folder 5 and the "G" tile 9. Put a new picture at the
    // end, or the indexes after it shift. The list must have been created for pictures of this
    // size.
    for (const Painter& p : std::initializer_list<Painter>{Server, Database, Document, Table, Record, Folder,
                                                           ColumnList, Tile(wxColour(200, 70, 60), "R"),
                                                           Tile(wxColour(50, 110, 200), "B"),
                                                           Tile(wxColour(60, 150, 80), "G")})
        Add(list, size, p);
}

void FillStatePictures(wxImageList& list, int size) {
    // The empty painter keeps index 0 for "no box", so that unticked, ticked and partly ticked
    // land on 1, 2 and 3, the numbers GetCheckState documents.
    Add(list, size, [](wxGraphicsContext&, double) {});
    Add(list, size, [](wxGraphicsContext& g, double s) { Box(g, s, *wxWHITE); });
    Add(list, size, [](wxGraphicsContext& g, double s) {
        Box(g, s, *wxWHITE);
        // The tick is 2 pixels wide at size 16 and 3 at size 24, heavier than the box's outline so
        // that it stands out.
        g.SetPen(Pen(wxColour(20, 20, 30), s / 8));
        wxGraphicsPath p = g.CreatePath();
        p.MoveToPoint(s * 0.28, s * 0.5);
        p.AddLineToPoint(s * 0.44, s * 0.68);
        p.AddLineToPoint(s * 0.72, s * 0.3);
        g.StrokePath(p);
    });
    Add(list, size, [](wxGraphicsContext& g, double s) {
        Box(g, s, *wxWHITE);
        g.SetPen(*wxTRANSPARENT_PEN);
        g.SetBrush(wxBrush(wxColour(150, 150, 160)));
        // A grey square from 0.3 to 0.7, centred in the box that runs from 0.16 to 0.84, leaves a
        // white rim around it.
        g.DrawRectangle(s * 0.3, s * 0.3, s * 0.4, s * 0.4);
    });
}

void FillRecordListPictures(wxImageList& list, int size) {
    // Here too the order is the index, from InsertPic at 0 to Record at 8. The two arrow pictures
    // are separate entries, at 0 and 6.
    for (const Painter& p : std::initializer_list<Painter>{InsertPic, Bin, Circling, Tile(wxColour(200, 70, 60), "R"),
                                                           Tile(wxColour(50, 110, 200), "B"),
                                                           Tile(wxColour(60, 150, 80), "G"), InsertPic2, Pencil,
                                                           Record})
        Add(list, size, p);
}

}  // namespace velquor
