// CreatePreviewPane: the main window's preview pane over the engine. The
// pane goes into the window's "Panel7" container; the engine's show-document
// callback and the empty page reach it through the window; its "Close"
// button hides it (the engine then reads no selected row's document) until
// "Show Preview Pane" shows it again with the current row's document; its
// "Show Right" / "Show Bottom" buttons move it beside or below the result
// list. The pane must go before the window and its engine.
#pragma once

#include <memory>

class TForm1;
class TIndxEngine;
class TPreviewPane;

std::unique_ptr<TPreviewPane> CreatePreviewPane(TForm1& Form, TIndxEngine& Engine);
