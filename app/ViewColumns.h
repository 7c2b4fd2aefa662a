#pragma once
// The column widths of the main window's views, as the settings store keeps
// them: one run of widths per view, in the order of its columns.

#include <cstdint>

template <class View>
void ReadColumnWidths(const View* view, int32_t* widths, int count) {
  for (int column = 0; column < count; ++column) widths[column] = view->columnWidth(column);
}

template <class View>
void ApplyColumnWidths(View* view, const int32_t* widths, int count) {
  for (int column = 0; column < count; ++column) view->setColumnWidth(column, widths[column]);
}
