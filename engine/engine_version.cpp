// Anchors the engine library; the engine's units live beside this file.
namespace quire {
int EngineLibraryAnchor() { return 1; }
}  // namespace quire
