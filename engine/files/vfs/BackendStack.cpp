/*
 * Combines several backends into one by walking the member list from its end, so a later push
 * takes precedence over an earlier one. Most operations go through anyMember and stop at the first
 * success. Queries whose answer may rightly be false or 0 first settle on one member through
 * memberWhereExists and then ask that one alone. An empty stack fails every path operation and
 * hands a path back as it came.
 */
#include "files/vfs/BackendStack.h"

#include <cstring>

#include "files/vfs/FileHandle.h"

namespace engine::vfs {

// A null member is dropped here, so the loops below call through the pointers without a check.
void BackendStack::push(FileSystemBackend* member) {
    if (member) members_.push_back(member);
}

// Members after the first success are not called. False means that each member refused, or that
// there are none.
template <typename Call>
bool BackendStack::anyMember(Call call) {
    for (int32_t i = members_.size() - 1; i >= 0; --i) {
        if (call(members_[i])) return true;
    }
    return false;
}

FileSystemBackend* BackendStack::memberWhereExists(FileHandle& handle) {
    for (int32_t i = members_.size() - 1; i >= 0; --i) {
        if (members_[i]->exists(handle)) return members_[i];
    }
    return nullptr;
}

bool BackendStack::open(FileHandle& handle, uint32_t mode, uint32_t flags) {
    return anyMember([&](FileSystemBackend* m) { return m->open(handle, mode, flags); });
}

bool BackendStack::claimsPath(const char* path) {
    return anyMember([&](FileSystemBackend* m) { return m->claimsPath(path); });
}

bool BackendStack::isOwnPath(const char* path) {
    return anyMember([&](FileSystemBackend* m) { return m->isOwnPath(path); });
}

// A result equal to the input counts as no answer, and the next member overwrites it. The path
// must stay unchanged while members write to out, as each result is compared with it.
void BackendStack::toFullPath(EngineString* out, const char* path) {
    for (int32_t i = members_.size() - 1; i >= 0; --i) {
        members_[i]->toFullPath(out, path);
        if (std::strcmp(out->c_str(), path) != 0) return;
    }
    *out = path;
}

bool BackendStack::getParentFolder(const char* path, EngineString* out) {
    return anyMember([&](FileSystemBackend* m) { return m->getParentFolder(path, out); });
}

bool BackendStack::createFile(FileHandle& handle) {
    return anyMember([&](FileSystemBackend* m) { return m->createFile(handle); });
}

bool BackendStack::createDirectory(FileHandle& handle) {
    return anyMember([&](FileSystemBackend* m) { return m->createDirectory(handle); });
}

// Ends at the first member that removes the path. With the same path in two members, the older one
// keeps its entry, and exists can still give true afterwards.
bool BackendStack::remove(FileHandle& handle, bool recursive) {
    return anyMember([&](FileSystemBackend* m) { return m->remove(handle, recursive); });
}

bool BackendStack::exists(FileHandle& handle) {
    return anyMember([&](FileSystemBackend* m) { return m->exists(handle); });
}

bool BackendStack::setAttributes(FileHandle& handle, uint32_t mask, uint32_t value) {
    return anyMember([&](FileSystemBackend* m) { return m->setAttributes(handle, mask, value); });
}

bool BackendStack::lock(FileHandle& handle, uint32_t operation) {
    return anyMember([&](FileSystemBackend* m) { return m->lock(handle, operation); });
}

bool BackendStack::isInUse(FileHandle& handle) {
    return anyMember([&](FileSystemBackend* m) { return m->isInUse(handle); });
}

bool BackendStack::copy(FileHandle& source, FileHandle& destination) {
    return anyMember([&](FileSystemBackend* m) { return m->copy(source, destination); });
}

bool BackendStack::move(FileHandle& source, FileHandle& destination) {
    return anyMember([&](FileSystemBackend* m) { return m->move(source, destination); });
}

bool BackendStack::enumerate(FileHandle& handle, FileList* entries, bool recursive, int32_t* reserved,
                             uint32_t filter) {
    bool any = false;
    for (int32_t i = members_.size() - 1; i >= 0; --i) {
        // The call stands left of the ||, so it runs even when an earlier member has already
        // succeeded. Swapped round, the first success would skip the remaining members. No
        // duplicates are filtered out here.
        any = members_[i]->enumerate(handle, entries, recursive, reserved, filter) || any;
    }
    return any;
}

// If a newer member has a file and an older one a folder under the same path, the newer one
// decides and the answer is false; anyMember would go on to the older one and give true.
bool BackendStack::isDirectory(FileHandle& handle) {
    FileSystemBackend* member = memberWhereExists(handle);
    return member && member->isDirectory(handle);
}

bool BackendStack::hasAttributeA(FileHandle& handle) {
    FileSystemBackend* member = memberWhereExists(handle);
    return member && member->hasAttributeA(handle);
}

bool BackendStack::hasAttributeB(FileHandle& handle) {
    FileSystemBackend* member = memberWhereExists(handle);
    return member && member->hasAttributeB(handle);
}

void BackendStack::getTime(uint64_t* out, FileHandle& handle) {
    *out = 0;
    if (FileSystemBackend* member = memberWhereExists(handle)) member->getTime(out, handle);
}

// A result of 0 stands for a missing path as well as for an empty file.
uint64_t BackendStack::getSize(FileHandle& handle) {
    FileSystemBackend* member = memberWhereExists(handle);
    return member ? member->getSize(handle) : 0;
}

}  // namespace engine::vfs
