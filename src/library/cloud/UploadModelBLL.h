#pragma once

#include "library/cloud/UploadModelDAL.h"

/// The upload task's way to its resume records; forwards to a new
/// `UploadModelDAL`. Threads: any.
class UploadModelBLL {
public:
    std::optional<plat::Dictionary> dicWithKey(std::string_view hash) const {
        return UploadModelDAL().dicWithKey(hash);
    }
    db::DbStatus setDic(const plat::Value& dictionary, std::string_view hash) const {
        return UploadModelDAL().setDic(dictionary, hash);
    }
    db::DbStatus remove(std::string_view hash) const { return UploadModelDAL().remove(hash); }
};
