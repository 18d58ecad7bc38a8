// The XLSX writer over libxlsxwriter, built as a module of its own that the application loads
// on first use (src/platform/xlsx_writer.cpp), so the library and what it pulls in (minizip,
// libcrypto) are not loaded at start-up. One C entry point; no Qt.
#include <xlsxwriter.h>

#include <cstdio>
#include <cstring>

extern "C" {

// Writes one workbook of one sheet of text cells to `path`: `cells` holds `rows` x `columns`
// UTF-8 texts row by row (an empty text leaves its cell empty). `tmpdir` is where the library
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
            if (!text || !*text)
                continue;
            const lxw_error result = worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), text, nullptr);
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
