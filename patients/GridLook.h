#pragma once

class QTableView;

// The rows and column headers of the patient manager's grids. Rows are as
// high as their text needs (the style's default of about 30 pixels showed
// eight studies in a full-height window). A column is at least as wide as
// its header caption drawn bold, as the header draws the captions of
// selected rows' columns, so no caption is cut when a row is selected.
// Call after the columns have their captions and design widths.
void FitRowsAndHeaders(QTableView *grid);
