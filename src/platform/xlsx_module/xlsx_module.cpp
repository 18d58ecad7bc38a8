// The XLSX writer over libxlsxwriter, built as a module of its own that the application loads
// on first use (src/platform/xlsx_writer.cpp), so the library and what it pulls in (minizip,
// libcrypto) are not loaded at start-up. One C entry point; no Qt.
#include <xlsxwriter.h>

#include <cstdio>
#include <cstring>

extern "C" {

// The library writes no cell for an empty text (worksheet_write_string skips it), so a report's
// empty values would read back as missing cells. Its own cell constructors, exported by the
// shared library, put an empty shared string in place; they are taken weakly, and without
// them an empty text is left out as before.
lxw_cell* _new_string_cell(lxw_row_t row, lxw_col_t col, int32_t string_id, char* sst_string, lxw_format* format)
    __attribute__((weak));
void _insert_cell(lxw_worksheet* self, lxw_row_t row, lxw_col_t col, lxw_cell* cell) __attribute__((weak));

namespace {

lxw_error writeEmptyText(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col)
{
    if (!_new_string_cell || !_insert_cell || !sheet->sst)
        return LXW_NO_ERROR;
    struct sst_element* element = lxw_get_sst_index(sheet->sst, "", LXW_FALSE);
    if (!element)
        return LXW_ERROR_SHARED_STRING_INDEX_NOT_FOUND;
    lxw_cell* cell = _new_string_cell(row, col, int32_t(element->index), element->string, nullptr);
    if (!cell)
        return LXW_ERROR_MEMORY_MALLOC_FAILED;
    _insert_cell(sheet, row, col, cell);
    // The sheet's used range, which the library keeps for the cells it writes itself.
    if (row < sheet->dim_rowmin)
        sheet->dim_rowmin = row;
    if (row > sheet->dim_rowmax)
        sheet->dim_rowmax = row;
    if (col < sheet->dim_colmin)
        sheet->dim_colmin = col;
    if (col > sheet->dim_colmax)
        sheet->dim_colmax = col;
    return LXW_NO_ERROR;
}

} // namespace

// Writes one workbook of one sheet of text cells to `path`: `cells` holds `rows` x `columns`
// UTF-8 texts row by row: an empty text is written as an empty text cell, a null pointer leaves
// the cell out. `tmpdir` is where the library
// keeps its working files (nullptr: the system's). Returns 0 on success, else writes a reason
// into `error` and returns a non-zero code.
__attribute__((visibility("default"))) int kelmo_xlsx_write(const char* path, const char* tmpdir, const char* sheetName,
                                                            const char* const* cells, int rows, int columns, char* error,
                                                            int errorSize)
{
    auto fail = [&](const char* what, int code) {
        if (error && errorSize > 0)
            std::snprintf(error, std::size_t(errorSize), "%s", what);
        return code;
    };
    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = const_cast<char*>(tmpdir);
    lxw_workbook* workbook = workbook_new_opt(path, &options);
    if (!workbook)
        return fail("the workbook could not be created", 1);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, sheetName);
    if (!sheet) {
        workbook_close(workbook);
        return fail("the sheet could not be added", 2);
    }
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const char* text = cells[std::size_t(r) * std::size_t(columns) + std::size_t(c)];
            if (!text)
                continue;
            const lxw_error result = *text ? worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), text, nullptr)
                                           : writeEmptyText(sheet, lxw_row_t(r), lxw_col_t(c));
            if (result != LXW_NO_ERROR) {
                workbook_close(workbook);
                return fail(lxw_strerror(result), 3);
            }
        }
    }
    const lxw_error closed = workbook_close(workbook);
    if (closed != LXW_NO_ERROR)
        return fail(lxw_strerror(closed), 4);
    return 0;
}

}
