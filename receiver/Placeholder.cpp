// Placeholder so the library has a translation unit until its code lands.
namespace { [[maybe_unused]] constexpr int kPlaceholder_receiver = 0; }
