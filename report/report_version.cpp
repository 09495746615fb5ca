// Anchors the report library; the template storage units live beside this file.
namespace quire {
int ReportLibraryAnchor() { return 1; }
}  // namespace quire
