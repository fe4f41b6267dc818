// The on-screen tuning editor's picture: the header line and one text line per visible row of
// the parameter tree, scrolled so that the cursor line stands at the style's position.
#include "Engine/Tuning/TuningControl.h"

#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Utils/FormatString.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using CEditorStyle = TuningControl::CEditorStyle;

struct CColour {
    float rgba[4];
};

CColour Plain(const float colour[4])
{
    return {{colour[0], colour[1], colour[2], colour[3]}};
}

// The cursor line is brightened by the style's active colour.
CColour LineColour(const float base[4], bool active, const CEditorStyle& style)
{
    // Adds the active colour channel by channel, capped at 1, and forces alpha to 1: a base of 0.7
    // plus 0.5 gives 1.
    if (!active)
        return Plain(base);
    CColour colour;
    for (int i = 0; i < 3; ++i)
        colour.rgba[i] = std::min(1.0f, base[i] + style.m_ActiveAdd[i]);
    colour.rgba[3] = 1.0f;
    return colour;
}

float LineHeight(const CachedText& text, const CEditorStyle& style)
{
    return float(text.GetFont()->GetLineHeight()) * style.m_FontScale;
}

bool InWindow(int row, int cursorRow, const CEditorStyle& style)
{
    // With m_ShowedParametersDispl 10 and the cursor on row 20, rows 10 to 30 are drawn.
    return std::abs(row - cursorRow) <= style.m_ShowedParametersDispl;
}

// Writes one editor line piece by piece and puts background rectangles under it.
class CLineWriter {
public:
    // The start and y are cut to whole pixels, and m_X then advances by the width each Add
    // reports.
    CLineWriter(CachedText& text, const CEditorStyle& style, float x, float y)
        : m_Text(text), m_Style(style), m_Start(std::trunc(x)), m_X(m_Start), m_Y(std::trunc(y))
    {
    }

    // Places a line of the tree: rows scroll around the cursor row, depth indents.
    static CLineWriter ForRow(CachedText& text, const CEditorStyle& style, int row, int depth, int cursorRow)
    {
        // The cursor row always lands on m_PosY. With m_TabShift 16, depth 2 and m_PosX 10, x is
        // 42. Row 12, with the cursor on row 10, line height 20 and m_PosY 300, gives y 340.
        return CLineWriter(text, style, float(depth * style.m_TabShift) + style.m_PosX,
                           float(row - cursorRow) * LineHeight(text, style) + style.m_PosY);
    }

    void Add(const std::string& piece, const CColour& colour)
    {
        m_X += float(m_Text.AddText(piece, m_X, m_Y, colour.rgba, m_Style.m_FontScale));
    }

    // A rectangle from the line's start to where the text has got so far.
    void Background() const
    {
        // The rectangle runs from the line start to the current x, widened on each side by the
        // displacements, and is one line high plus the vertical displacement above and below. Each
        // call draws at once, so it covers only the text added so far.
        if (!m_Style.m_EnableBackground)
            return;
        const float* c = m_Style.m_BackgroundColour;
        Font::DrawRect(nullptr, int(m_Start - m_Style.m_BackgroundDisplX), int(m_Y - m_Style.m_BackgroundDisplY),
                       int(m_X + m_Style.m_BackgroundDisplX),
                       int(m_Y + LineHeight(m_Text, m_Style) + m_Style.m_BackgroundDisplY), c[0], c[1], c[2], c[3]);
    }

private:
    CachedText& m_Text;
    const CEditorStyle& m_Style;
    float m_Start;
    float m_X;
    float m_Y;
};

std::string ExpandMarker(bool expanded)
{
    return expanded ? "- " : "+ ";
}

// The editing step, 10 to the step exponent, exactly as a decimal: "0.1000000000", "100".
std::string StepText(const TuningControl::CValueInfo& info)
{
    // The int type prints only the integer part. Other types print ten decimals, so exponent 2
    // gives "100.0000000000".
    const double step = std::pow(10.0, info.m_StepExponent);
    return info.m_Type == TuningControl::CValueInfo::kTypeInt ? FormatString("%i", int(step))
                                                              : FormatString("%.10f", step);
}

// "(..)", or with full details the step and the range: "(0.1000000000 [.. - 5.0000000000])".
std::string Details(const TuningControl::CValueInfo& info, bool full)
{
    if (!full)
        return "(..)";
    // Bounds are formatted through a temporary CValue so that they read like the values
    // themselves.
    auto text = [&info](float value) { return TuningControl::CValue(&info, value, false).GetText(); };
    std::string details = "(" + StepText(info);
    // A missing bound shows as "..", and the brackets appear only when at least one bound is set.
    if (info.m_HasMin || info.m_HasMax)
        details += " [" + (info.m_HasMin ? text(info.m_Min) : "..") + " - " + (info.m_HasMax ? text(info.m_Max) : "..") +
                   "]";
    return details + ")";
}

void AddDetails(CLineWriter& line, const TuningControl::CValueInfo& info, bool active, bool info_flag,
                const CEditorStyle& style)
{
    if (info.m_Type == TuningControl::CValueInfo::kTypeBool)
        return;
    line.Add(Details(info, info_flag && active), LineColour(style.m_Details, active, style));
}

} // namespace

void TuningControl::CBranch::Draw(CachedText& text, const CEditorStyle& style, int row, int depth,
                                  const std::string& label, int cursorRow, bool info) const
{
    if (!IsVisible())
        return;
    // Lines outside the window are not drawn, but children are still walked so that their rows
    // stay counted.
    if (InWindow(row, cursorRow, style)) {
        CLineWriter line = CLineWriter::ForRow(text, style, row, depth, cursorRow);
        const CColour colour = LineColour(style.m_Branches, m_Active, style);
        line.Add(ExpandMarker(IsExpanded()), colour);
        line.Add(label, colour);
        line.Background();
        line.Background();
    }
    if (!IsExpanded())
        return;
    // Children start on the next row, branches before leaves, and each takes as many rows as its
    // own line count.
    int childRow = row + 1;
    for (const auto& [name, branch] : m_Branches) {
        branch.Draw(text, style, childRow, depth + 1, name, cursorRow, info);
        childRow += branch.GetLineCount();
    }
    for (const auto& [name, leaf] : m_Leaves) {
        leaf.Draw(text, style, childRow, depth + 1, name, cursorRow, info);
        childRow += leaf.GetLineCount();
    }
}

void TuningControl::CLeaf::Draw(CachedText& text, const CEditorStyle& style, int row, int depth,
                                const std::string& label, int cursorRow, bool info) const
{
    if (!IsVisible())
        return;
    const CColour spacer = Plain(style.m_Leaves);
    // A plain leaf is one line, active only when the selected index is 0. The first Background
    // covers the label, and the second covers the whole line.
    if (!m_Info.m_IsArray) {
        if (!InWindow(row, cursorRow, style))
            return;
        const bool active = m_Active && m_SelectedIndex == 0;
        const CColour colour = LineColour(style.m_Leaves, active, style);
        CLineWriter line = CLineWriter::ForRow(text, style, row, depth, cursorRow);
        line.Add(label, colour);
        line.Background();
        line.Add(" = ", colour);
        line.Add(m_Values.front().GetText(), LineColour(style.m_Values, active, style));
        line.Add(" ", spacer);
        AddDetails(line, m_Info, active, info, style);
        line.Background();
        return;
    }

    if (InWindow(row, cursorRow, style)) {
        // An array's header line is the one selected with index -1.
        const bool active = m_Active && m_SelectedIndex == -1;
        CLineWriter line = CLineWriter::ForRow(text, style, row, depth, cursorRow);
        const CColour colour = LineColour(style.m_Leaves, active, style);
        line.Add(ExpandMarker(IsExpanded()), colour);
        line.Add(label, colour);
        line.Background();
        line.Add(" ", spacer);
        AddDetails(line, m_Info, active, info, style);
        line.Background();
    }
    if (!IsExpanded())
        return;
    int index = 0;
    for (const CValue& value : m_Values) {
        // Element i sits on row + 1 + i, one level deeper than the header: with the header on row
        // 4, element 2 is on row 7.
        const int valueRow = row + 1 + index;
        if (InWindow(valueRow, cursorRow, style)) {
            const bool active = m_Active && m_SelectedIndex == index;
            CLineWriter line = CLineWriter::ForRow(text, style, valueRow, depth + 1, cursorRow);
            line.Add(FormatString("[%i] = ", index), LineColour(style.m_Leaves, active, style));
            line.Add(value.GetText(), LineColour(style.m_Values, active, style));
            line.Background();
        }
        ++index;
    }
}

void TuningControl::Draw(CachedText& text, const CEditorStyle& style)
{
    if (!text.GetFont())
        return;
    // The header sits two lines above the window's first row: with m_ShowedParametersDispl 10,
    // line height 20 and m_PosY 300, the window starts at 100 and the header at 60.
    const float y = style.m_PosY + float(-style.m_ShowedParametersDispl - 2) * LineHeight(text, style);
    CLineWriter line(text, style, style.m_PosX, y);
    line.Add(m_CurrentPath, Plain(style.m_Path));
    const std::string& filter = m_Filter.GetText();
    if (!filter.empty())
        line.Add(" (" + filter + ")", Plain(style.m_Filter));
    line.Background();
}

void TuningControl::DrawEditor(CachedText& text, const CEditorStyle& style)
{
    if (!text.GetFont())
        return;
    Draw(text, style);
    // The root is drawn as row 0 at depth 0, and m_InfoFlag decides whether the cursor line shows
    // full details.
    m_Root.Draw(text, style, 0, 0, " --------", m_CursorRow, m_InfoFlag);
}
