// The floor of bench/library.mjs and bench/library-trace.mjs: the least page
// a search field can be, an input alone whose input handler does nothing (so
// a keystroke paints the field's own text and nothing else), in the
// browser's default style. The bench answers its one address itself at the
// program's origin, through the harness's routing that every request of the
// pages takes (`local`).
export const FLOOR_PATH = '/bench-floor';
export const FLOOR_PAGE = '<!doctype html><meta charset="utf-8"><title>floor</title><input type="search" id="floorSearch" autocomplete="off"><script>floorSearch.oninput = () => {};</script>';
export const floorAnswer = (url) => (new URL(url).pathname === FLOOR_PATH ? { status: 200, contentType: 'text/html; charset=utf-8', body: FLOOR_PAGE } : null);
