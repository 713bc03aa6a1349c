#include "ui/app/preview_wiring.h"

#include <QPointer>
#include <QWidget>

#include <string>
#include <string_view>

#include "engine/results/doc_action_value.h"
#include "engine/results/my_grid.h"
#include "pipeline/control/indx_engine.h"
#include "ui/actions/item_launcher.h"
#include "ui/main_window/form1.h"
#include "ui/preview/preview_pane.h"

std::unique_ptr<TPreviewPane> CreatePreviewPane(TForm1& Form, TIndxEngine& Engine) {
  TINDXCONF& conf = Engine.Config();
  TMyDocDeps deps;
  deps.Conf.TempDir = conf.TempDir;
  deps.Conf.OEProgram = conf.OEProgram;
  deps.Conf.OEStoreRoot = conf.OEStoreRoot;
  deps.Conf.ThunderbirdProgram = conf.ThunderbirdProgram;
  deps.Conf.TheBatProgram = conf.TheBatProgram;
  deps.Value = [&conf](const TDocView& View, int Kind, std::string& Text, double& Number,
                       double& Extra) {
    GetDocActionValue(View, Kind, Text, Number, Extra,
                      [&conf](std::string_view Path, std::string& Archive) {
                        conf.GetArchivePath(Path, Archive);
                      });
  };
  deps.Launcher = std::make_shared<TDesktopLauncher>();
  deps.Log = TLogTo(&conf.Log);
  for (int32_t i = 1; i <= static_cast<int32_t>(conf.HighlightColors.size()); ++i) {
    TIndxColor c;
    int32_t index = 0;
    conf.GetHighlightColor(i, c, index);
    deps.HitColors.emplace_back(c.R, c.G, c.B);
  }
  auto pane = std::make_unique<TPreviewPane>(Form.PreviewPane(), std::move(deps));
  Form.SetPreviewWidget(pane.get());
  TPreviewPane* p = pane.get();
  // The window's hooks outlive the pane: its owner may end it while the
  // window and the engine still run (at exit, before the engine's search
  // threads have ended), and a document shown by a thread that ends then
  // finds no pane.
  const QPointer<TPreviewPane> alive(p);
  TForm1* form = &Form;
  TIndxEngine* engine = &Engine;
  Form.OnShowFullDoc = [alive](const TDocView& View, int32_t ShowKind, THitList Hits,
                               const CellRecStrArr& Fields, int32_t FieldCount, int32_t Extra) {
    if (!alive) return;
    alive->ShowFullDoc(View, ShowKind, std::move(Hits.Recs), Fields, FieldCount, Extra);
  };
  Form.OnRowSelected = [alive, engine](int32_t Row) {
    if (alive) alive->ShowListRow(engine->ResultList().Grid(), Row);
  };
  Form.OnPreviewEmpty = [alive] {
    if (alive) alive->ShowFullDocWin(false);
  };
  // Set while the pane shows itself for a document it was given: that
  // document is shown already, the current row is not read again.
  auto own_document = std::make_shared<bool>(false);
  Form.OnPreviewShown = [alive, engine, own_document](bool Shown) {
    engine->ResultList().PreviewShown = Shown;
    TPreviewPane* p = alive.data();
    if (!p) return;
    if (!Shown) {
      // A document still being read is of no use in a hidden pane.
      p->StopPreviewThread();
      return;
    }
    p->show();
    if (*own_document) return;
    // The row selected while the pane was hidden is read now.
    TMyGrid& grid = engine->ResultList().Grid();
    const int32_t row = grid.CurrentRow();
    if (row >= 1 && row <= grid.ResultRowCount()) grid.SelectRow(row);
  };
  Form.OnPreviewPlaced = [alive](bool Right) {
    if (alive) alive->SetPlacedRight(Right);
  };
  QObject::connect(p, &TPreviewPane::CloseClicked, &Form, [form] { form->HidePreview(); });
  QObject::connect(p, &TPreviewPane::PaneShown, &Form, [form, own_document] {
    if (form->PreviewVisible()) return;
    *own_document = true;
    form->ShowPreview();
    *own_document = false;
  });
  // A file moved to the trash from the detail panel: its document is
  // deleted by a live job at once, whose end takes its row out of the list.
  QObject::connect(p->Detail(), &TMyDoc::FileDeleted, &Form,
                   [form, engine](const QByteArray& Path) {
                     form->RowDeleted();
                     engine->Flash_Forget_File(Path.toStdString());
                   });
  QObject::connect(p, &TPreviewPane::MoveClicked, &Form,
                   [form, p](bool Right) { form->PlacePreview(Right, p->HeadHeight()); });
  QObject::connect(p, &TPreviewPane::HeadChanged, &Form,
                   [form, p] { form->ApplyPreviewLimits(p->HeadHeight()); });
  p->SetPlacedRight(Form.PreviewPlacedRight());
  Form.ApplyPreviewLimits(p->HeadHeight());
  Engine.ResultList().PreviewShown = Form.PreviewVisible();
  return pane;
}
