// Ref<T>: one counted reference to an object with Retain and Release (streams, trees, config
// sections, documents), released when the Ref goes out of scope, so that a function with many
// early returns needs no clean-up chain. Header only; used by every layer and by the tests.
#pragma once

#include <cstddef>
#include <utility>

namespace varn {

template <class T> class Ref {
  public:
    Ref() = default;
    // Adopts the reference the object came with (a factory's answer): no Retain.
    explicit Ref(T* adopted) : p_(adopted) {}
    // A second reference to an object someone else holds one to.
    static Ref Share(T* p) {
        if (p) p->Retain();
        return Ref(p);
    }

    Ref(const Ref& other) : p_(other.p_) {
        if (p_) p_->Retain();
    }
    Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ref() {
        if (p_) p_->Release();
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    friend bool operator==(const Ref& r, std::nullptr_t) { return r.p_ == nullptr; }

    // Hands the reference on to the caller, who then owns it.
    [[nodiscard]] T* release() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    // Drops the reference held now and adopts another (or none).
    void reset(T* adopted = nullptr) {
        T* old = p_;
        p_ = adopted;
        if (old) old->Release();
    }

  private:
    T* p_ = nullptr;
};

// Ref<T> r = Adopt(CreateSomething()); spares naming T twice.
template <class T> Ref<T> Adopt(T* adopted) {
    return Ref<T>(adopted);
}

} // namespace varn
