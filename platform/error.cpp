/*
 * Turns a file-system error code into Russian UTF-8 text by searching a fixed table of portable
 * conditions, and builds a text from the code's number and message when no row matches.
 */
#include "platform/error.h"

namespace telmo {

std::string FailureText(std::error_code code) {
  struct Text {
    std::errc condition;
    const char* text;
  };
  static constexpr Text kTexts[] = {
      {std::errc::no_space_on_device, "на диске нет места"},
      {std::errc::file_too_large, "файл превысил допустимый размер"},
      {std::errc::io_error, "ошибка чтения или записи диска"},
      {std::errc::permission_denied, "нет прав доступа"},
      {std::errc::operation_not_permitted, "операция не разрешена"},
      {std::errc::read_only_file_system, "диск доступен только для чтения"},
      {std::errc::no_such_file_or_directory, "нет такого файла или папки"},
      {std::errc::not_a_directory, "в пути стоит файл, а не папка"},
      {std::errc::is_a_directory, "это папка"},
      {std::errc::file_exists, "файл уже есть"},
      {std::errc::directory_not_empty, "папка не пуста"},
      {std::errc::device_or_resource_busy, "файл занят"},
      {std::errc::text_file_busy, "файл занят"},
      {std::errc::too_many_files_open, "открыто слишком много файлов"},
      {std::errc::too_many_files_open_in_system, "открыто слишком много файлов"},
      {std::errc::filename_too_long, "слишком длинное имя"},
      {std::errc::invalid_argument, "недопустимое имя или значение"},
      {std::errc::not_enough_memory, "не хватает памяти"},
      {std::errc::no_lock_available, "файл заблокирован другой программой"},
      {std::errc::resource_unavailable_try_again, "файл временно недоступен"},
      {std::errc::not_supported, "операция не поддерживается"},
      {std::errc::cross_device_link, "файл и его место на разных дисках"},
  };
  for (const Text& text : kTexts) {
    // Compares a code with a portable condition, not number with number, so a code of another
    // category matches too when its category maps it to that condition.
    if (code == text.condition) return text.text;
  }
  // Reached by codes outside the table: on Linux EPIPE, number 32, gives "ошибка 32 (Broken
  // pipe)". The message part comes from the code's category and need not be Russian.
  return "ошибка " + std::to_string(code.value()) + " (" + code.message() + ")";
}

}  // namespace telmo
