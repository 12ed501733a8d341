// A growable array of plain records on the C allocator, for readers that
// collect an unknown number of records from a file: growth is seen as a
// false result instead of an exception, and the storage is released at the
// end of the owner's scope.
#ifndef ICONLIB_RESOURCES_C_ARRAY_HPP
#define ICONLIB_RESOURCES_C_ARRAY_HPP

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace iconlib {

template <class T>
class CArray {
    static_assert(std::is_trivially_copyable_v<T>, "records move by realloc");

  public:
    CArray() = default;
    CArray(const CArray &) = delete;
    CArray &operator=(const CArray &) = delete;
    CArray(CArray &&other) noexcept
        : items_(other.items_), size_(other.size_), capacity_(other.capacity_) {
        other.items_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    CArray &operator=(CArray &&other) noexcept {
        if (this != &other) {
            std::free(items_);
            items_ = other.items_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.items_ = nullptr;
            other.size_ = other.capacity_ = 0;
        }
        return *this;
    }
    ~CArray() { std::free(items_); }

    [[nodiscard]] bool push_back(const T &item) noexcept {
        if (size_ == capacity_ && !reserve(capacity_ < 8 ? 8 : capacity_ * 2)) return false;
        items_[size_++] = item;
        return true;
    }
    // Room for at least capacity records in all.
    [[nodiscard]] bool reserve(std::size_t capacity) noexcept {
        if (capacity <= capacity_) return true;
        if (capacity > SIZE_MAX / sizeof(T)) return false;
        void *grown = std::realloc(items_, capacity * sizeof(T));
        if (!grown) return false;
        items_ = static_cast<T *>(grown);
        capacity_ = capacity;
        return true;
    }
    // Appends count records copied from items.
    [[nodiscard]] bool append(const T *items, std::size_t count) noexcept {
        if (count > SIZE_MAX - size_) return false;
        std::size_t wanted = size_ + count;
        if (wanted > capacity_) {
            std::size_t grown = capacity_ < 8 ? 8 : capacity_;
            while (grown < wanted) grown = grown > SIZE_MAX / 2 ? wanted : grown * 2;
            if (!reserve(grown)) return false;
        }
        for (std::size_t i = 0; i < count; ++i) items_[size_ + i] = items[i];
        size_ = wanted;
        return true;
    }
    void clear() noexcept { size_ = 0; }
    // Hands the storage to the caller (to free), leaving the array empty.
    [[nodiscard]] T *release() noexcept {
        T *items = items_;
        items_ = nullptr;
        size_ = capacity_ = 0;
        return items;
    }

    [[nodiscard]] T *data() noexcept { return items_; }
    [[nodiscard]] const T *data() const noexcept { return items_; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    T &operator[](std::size_t i) noexcept { return items_[i]; }
    const T &operator[](std::size_t i) const noexcept { return items_[i]; }
    T *begin() noexcept { return items_; }
    T *end() noexcept { return items_ + size_; }
    const T *begin() const noexcept { return items_; }
    const T *end() const noexcept { return items_ + size_; }

  private:
    T *items_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace iconlib

#endif
