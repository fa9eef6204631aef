#pragma once
// Keeps loaded 3D models and their textures: models by name and in load
// order, a pool of 1,400 GL texture names made up front with a used flag
// each, and the lists of required and processed model names. Adding a model
// loads its file and each material texture whose file name ends in ".pvr"
// (an uncompressed texture container) into a free texture name; when the
// pool runs short the oldest models go first. The engine draws no models:
// a host that wants them draws them itself.
//
// Model names become file names in the model store ("<data root>model/
// models"), so only names of letters, digits, '_', '-' and '.' (not
// starting with a dot) are taken.
//
// GL thread only (textures are made and deleted there).

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "mapengine/render/model/model_file.hpp"

class TgModelManager {
 public:
  static constexpr int kTextureNames = 1400;

  // Makes "<dataRoot>model/models" (refused, with no store, for a missing
  // root) and the texture names.
  explicit TgModelManager(const std::string& dataRoot);
  ~TgModelManager();
  TgModelManager(const TgModelManager&) = delete;
  TgModelManager& operator=(const TgModelManager&) = delete;

  // Loads a model from its file's bytes (at least 8); false for a bad name
  // or file. A model of that name already loaded is replaced.
  bool AddModel(const std::string& name, const uint8_t* data, size_t length, ModelFileError* error = nullptr);
  // Reads "<store>/<name>" and adds it.
  bool AddModelFromStore(const std::string& name, ModelFileError* error = nullptr);
  // Frees the model and gives its textures' names back.
  void RemoveModel(const std::string& name);
  const CObjectFile* GetModel(const std::string& name) const;

  int FreeTextureNames() const;
  size_t ModelCount() const { return m_order.size(); }
  const std::string& StoreFolder() const { return m_store; }
  std::vector<std::string> requiredModels, processedModels;

  static bool ValidModelName(const std::string& name);

 private:
  uint32_t TakeTextureName();
  void GiveBack(uint32_t name);

  std::string m_store;
  std::vector<uint32_t> m_names;
  std::vector<uint8_t> m_used;
  std::unordered_map<std::string, std::unique_ptr<CObjectFile>> m_models;
  std::list<std::string> m_order;  // oldest first
};
